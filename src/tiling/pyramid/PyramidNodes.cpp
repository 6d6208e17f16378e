// The reductions and writes of a cell's nodes, on the workers.
#include "PyramidNodes.h"

#include "platform/MemoryReserve.h"
#include "tiling/base/OutputOptions.h"
#include "tiling/base/RunFailure.h"
#include "tiling/pyramid/GridWork.h"
#include "tiling/pyramid/TileFiles.h"
#include "tiling/pyramid/WorkerPool.h"

#include <Magick++.h>
#include <QFileInfo>

namespace zr {

namespace {

// A copy of its own that shares the pixels until either changes them.
ImagePtr Copy(const ImagePtr& image)
{
    CoreExceptions ex;
    ImagePtr copy = NodeStepFails(NodeStep::Clone)
        ? nullptr
        : Adopt(MagickCore::CloneImage(image.get(), 0, 0, MagickCore::MagickTrue, ex.get()));
    if (!copy)
        throw ex.error("clone failed");
    return copy;
}

} // namespace

PyramidNodes::PyramidNodes(const OutputOptions& options, WorkerPool& pool, RunFailure& failure)
    : options_(options), pool_(pool), failure_(failure)
{
}

void PyramidNodes::postFinest(SourceWork& s, CellWork& c, int col, int row, const ImagePtr& image)
{
    pool_.post([this, &s, &c, col, row, image]() mutable { finish(s, c, 0, col, row, std::move(image)); });
}

void PyramidNodes::finish(SourceWork& s, CellWork& c, int level, int col, int row, ImagePtr image)
{
    failure_.memoryRanOut();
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
    const int p = c.planIndex(level, col, row);
    try {
        if (level == 0 && options_.transparent) {
            // The slice reads the tile as the source has it.
            if (c.slice)
                image = Copy(image);
            PaintTransparent(image.get(), options_.transparentColor);
        }
    } catch (const ImageError& e) {
        fail(s, c, p, e);
        return;
    }
    if (level < c.top) {
        std::optional<Slot> full;
        {
            std::lock_guard lock(c.mutex);
            // Given up since this job began: its parent will never be made,
            // and what waits for it would hold its place for good.
            if (s.abandoned)
                return;
            Slot& slot = c.waiting[{level + 1, col / 2, row / 2}];
            slot.children[(row % 2) * 2 + col % 2] = image;
            if (++slot.count == 4) {
                full = std::move(slot);
                c.waiting.erase({level + 1, col / 2, row / 2});
            }
        }
        if (!full)
            OnImageWaiting();
        if (full) {
            auto children = std::make_shared<Slot>(std::move(*full));
            pool_.post([this, &s, &c, level, col, row, children] {
                reduce(s, c, level + 1, col / 2, row / 2, *children);
            });
        }
    }
    if (p < 0)
        return;
    std::optional<ImageError> error;
    try {
        // The encoders may change the image they write (GIF maps its colours),
        // so each writes a copy that shares the pixels until then.
        ImagePtr copy = Copy(image);
        image.reset();
        const QString& staged = c.files[size_t(p)].staged;
        if (NodeStepFails(NodeStep::Write))
            error = ImageError{QStringLiteral("unable to write image `%1'").arg(staged), MagickCore::CoderError};
        else
            // Standard Huffman tables: the same pixels and quality, without
            // the second pass over every block that optimised tables take.
            error = WriteImageFile(copy.get(), staged, MagickQualityValue(options_.qualityArgument()),
                                   QFileInfo(c.cell->plan[size_t(p)].path).suffix(), JpegTables::Standard);
    } catch (const ImageError& e) {
        error = e;
    }
    if (error) {
        fail(s, c, p, *error);
        return;
    }
    std::lock_guard lock(c.mutex);
    c.written[size_t(p)] = true;
}

void PyramidNodes::reduce(SourceWork& s, CellWork& c, int level, int col, int row, Slot& children)
{
    failure_.memoryRanOut();
    if (s.abandoned)
        return;
    ImagePtr reduced;
    try {
        if (AllocationFailsAt(AllocationSite::Reduction))
            throw std::bad_alloc();
        if (NodeStepFails(NodeStep::Reduce))
            throw ImageError{QStringLiteral("resize failed"), MagickCore::ResourceLimitError};
        reduced = ReduceFour(children.children, s.filter, s.blur);
    } catch (const ImageError& e) {
        fail(s, c, c.planIndex(level, col, row), e);
        return;
    } catch (const std::bad_alloc&) {
        failure_.outOfMemory("reducing tiles");
        return;
    }
    for (ImagePtr& child : children.children)
        child.reset();
    finish(s, c, level, col, row, std::move(reduced));
}

// A node that could not be made ends the run: the parent it belongs to would
// never be complete (its siblings would hold their places for good), and a
// tree with a hole in it is no result. The reason names the image, or what it
// was to become part of.
void PyramidNodes::fail(const SourceWork& s, const CellWork& c, int p, const ImageError& e)
{
    if (p >= 0)
        failure_.fail(NamedFailure(c.files[size_t(p)].target, c.files[size_t(p)].named(e)));
    else
        failure_.fail(NamedFailure(c.cell->slicePath.isEmpty() ? s.source->path : c.cell->slicePath, e));
}

} // namespace zr
