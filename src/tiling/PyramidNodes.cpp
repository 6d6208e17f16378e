/*
 * Builds a tile pyramid bottom up on the worker pool and writes each planned tile. postFinest
 * queues a finest tile; finish screens it and calls make, which paints transparency at level 0,
 * files the image in its parent's slot and writes it if the plan names a file. When a parent slot
 * holds four children, reduce halves them and the result goes back through finish one level up.
 * The cell's mutex guards its waiting slots, failures and written flags.
 */
#include "PyramidNodes.h"

#include "platform/MemoryReserve.h"
#include "tiling/GridWork.h"
#include "tiling/OutputOptions.h"
#include "tiling/RunFailure.h"
#include "tiling/TileFiles.h"
#include "tiling/WorkerPool.h"

#include <Magick++.h>
#include <QFileInfo>

namespace zr {

PyramidNodes::PyramidNodes(const OutputOptions& options, WorkerPool& pool, RunFailure& failure)
    : options_(options), pool_(pool), failure_(failure)
{
}

void PyramidNodes::postFinest(SourceWork& s, CellWork& c, int col, int row, const ImagePtr& image)
{
    // The lambda is mutable so the image can be moved into finish. The source and cell are
    // captured by reference, so they must outlive the posted job.
    pool_.post([this, &s, &c, col, row, image]() mutable { finish(s, c, 0, col, row, std::move(image)); });
}

void PyramidNodes::finish(SourceWork& s, CellWork& c, int level, int col, int row, ImagePtr image)
{
    failure_.memoryRanOut();
    // An abandoned source stops here, so this node never fills its parent's slot and nothing above
    // it is reduced.
    if (s.abandoned)
        return;
    try {
        make(s, c, level, col, row, std::move(image));
    } catch (const std::bad_alloc&) {
        failure_.outOfMemory("writing a tile");
    }
}

void PyramidNodes::make(SourceWork& s, CellWork& c, int level, int col, int row, ImagePtr image)
{
    // A negative index means no planned file for this node; it still feeds its parent.
    const int p = c.planIndex(level, col, row);
    try {
        if (level == 0 && options_.transparent) {
            // The slice reads the tile as the source has it.
            if (c.slice) {
                // The painting happens on a clone, so the slice keeps reading the source's own
                // pixels.
                CoreExceptions ex;
                ImagePtr own = Adopt(MagickCore::CloneImage(image.get(), 0, 0, MagickCore::MagickTrue, ex.get()));
                if (!own)
                    throw ex.error("clone failed");
                image = std::move(own);
            }
            PaintTransparent(image.get(), options_.transparentColor);
        }
    } catch (const ImageError& e) {
        // Returning here also skips the parent's slot, so that parent never reaches four children.
        fail(c, p, e);
        return;
    }
    if (level < c.top) {
        std::optional<Slot> full;
        {
            std::lock_guard lock(c.mutex);
            // Example: level 0, col 5, row 3 goes to slot (1, 2, 1) at child index 1*2+1 = 3.
            Slot& slot = c.waiting[{level + 1, col / 2, row / 2}];
            slot.children[(row % 2) * 2 + col % 2] = image;
            // The slot is moved out and erased under the lock, so only the fourth arrival posts
            // the reduction.
            if (++slot.count == 4) {
                full = std::move(slot);
                c.waiting.erase({level + 1, col / 2, row / 2});
            }
        }
        if (full) {
            auto children = std::make_shared<Slot>(std::move(*full));
            pool_.post([this, &s, &c, level, col, row, children] {
                reduce(s, c, level + 1, col / 2, row / 2, *children);
            });
        }
    }
    if (p < 0)
        return;
    CoreExceptions ex;
    // The encoders may change the image they write (GIF maps its colours),
    // so each writes a copy that shares the pixels until then.
    ImagePtr copy = Adopt(MagickCore::CloneImage(image.get(), 0, 0, MagickCore::MagickTrue, ex.get()));
    // Drops this reference so the pixels live on only in the copy and any parent slot.
    image.reset();
    std::optional<ImageError> error;
    if (!copy)
        error = ex.error("clone failed");
    else
        // Standard Huffman tables: the same pixels and quality, without
        // the second pass over every block that optimised tables take.
        error = WriteImageFile(copy.get(), c.files[size_t(p)].staged, MagickQualityValue(options_.qualityArgument()),
                               QFileInfo(c.cell->plan[size_t(p)].path).suffix(), JpegTables::Standard);
    std::lock_guard lock(c.mutex);
    if (error)
        c.failures[size_t(p)] = error;
    else
        c.written[size_t(p)] = true;
}

void PyramidNodes::reduce(SourceWork& s, CellWork& c, int level, int col, int row, Slot& children)
{
    failure_.memoryRanOut();
    if (s.abandoned)
        return;
    ImagePtr reduced;
    try {
        // When AllocationFailsAt reports this site, the reduction takes the same out-of-memory
        // path as a real failure.
        if (AllocationFailsAt(AllocationSite::Reduction))
            throw std::bad_alloc();
        reduced = ReduceFour(children.children, s.filter, s.blur);
    } catch (const ImageError& e) {
        fail(c, c.planIndex(level, col, row), e);
        return;
    } catch (const std::bad_alloc&) {
        failure_.outOfMemory("reducing tiles");
        return;
    }
    // The four children go before the parent is made, so they are not held alongside it.
    for (ImagePtr& child : children.children)
        child.reset();
    // The reduced image goes through finish again, so it is screened and may climb further.
    finish(s, c, level, col, row, std::move(reduced));
}

void PyramidNodes::fail(CellWork& c, int p, const ImageError& e)
{
    if (p < 0)
        return;
    std::lock_guard lock(c.mutex);
    c.failures[size_t(p)] = e;
}

} // namespace zr
