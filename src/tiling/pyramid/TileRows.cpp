// The decoder's side of the grid engine: rows into tiles, tiles to the workers
// and the slices.
#include "TileRows.h"

#include "platform/MemoryReserve.h"
#include "tiling/base/RunFailure.h"
#include "tiling/pyramid/GridWork.h"
#include "tiling/pyramid/RowsInFlight.h"
#include "tiling/pyramid/RunProgress.h"
#include "tiling/pyramid/WorkerPool.h"
#include "tiling/sources/SourceDamage.h"

#include <Magick++.h>
#include <algorithm>
#include <malloc.h>

namespace zr {

namespace {

// Rows of finest images alive at once, per row of cells: two pairs, so one
// pair is written and reduced while the next decodes.
constexpr int kRowsInFlight = 4;

} // namespace

TileRows::TileRows(SourceWork& source, const GridCutRequest& request, RunProgress& progress, RunFailure& failure,
                   RowsInFlight& inFlight, PyramidNodes& nodes, WorkerPool& pool)
    : s_(source), request_(request), progress_(progress), failure_(failure), inFlight_(inFlight), nodes_(nodes),
      pool_(pool)
{
}

void TileRows::begin()
{
    y_ = 0;
    prepared_ = false;
}

bool TileRows::givenUp() const
{
    return s_.abandoned;
}

void TileRows::giveUp(const ImageError& error)
{
    s_.giveUp(error, progress_);
}

void TileRows::prepare(const MagickCore::Image* image)
{
    SourceWork& s = s_;
    prepared_ = true;
    width_ = long(image->columns);
    height_ = long(image->rows);
    s.outcome.width = int(width_);
    s.outcome.height = int(height_);
    CoreExceptions ex;
    prototype_ = Adopt(MagickCore::CloneImage(image, 1, 1, MagickCore::MagickTrue, ex.get()));
    if (!prototype_) {
        giveUp(ex.error("clone failed"));
        return;
    }
    // The read's monitor is the reader's, which ends before the images made
    // like this one are written.
    MagickCore::SetImageProgressMonitor(prototype_.get(), nullptr, nullptr);
    s.filter = ReductionFilter(prototype_.get(), request_.options.transparent);
    s.blur = prototype_->blur;
    const int side = s.source->requiredSide;
    if (side > 0 && (width_ != side || height_ != side)) {
        s.outcome.refusedSize = true;
        giveUp(ImageError{QStringLiteral("the image is not %1 x %1 pixels").arg(side), 0});
        return;
    }
    const GridSource& g = *s.source;
    if (g.measuredWidth > 0 && (width_ != g.measuredWidth || height_ != g.measuredHeight)) {
        s.outcome.refusedSize = true;
        giveUp(ImageError{QStringLiteral("the image is %1 x %2 pixels, not %3 x %4 as measured")
                              .arg(width_).arg(height_).arg(g.measuredWidth).arg(g.measuredHeight),
                          0});
        return;
    }
    // The finest images alive at once: kRowsInFlight rows of every cell a
    // source row crosses, at its busiest.
    int busiest = 0;
    for (auto& a : s.cells) {
        int across = 0;
        for (auto& b : s.cells) {
            if (b->cell->y <= a->cell->y && a->cell->y < b->cell->y + b->cell->edge)
                across += b->perRow;
        }
        busiest = std::max(busiest, across);
    }
    // A grid of many cells (a large image's slices) holds a row fewer:
    // its tiles are what the memory holds.
    s.budget = (busiest > 2 * 16 ? kRowsInFlight - 1 : kRowsInFlight) * busiest;
    for (auto& c : s.cells) {
        const GridCell& g = *c->cell;
        c->inside = g.x >= 0 && g.y >= 0 && g.x + g.edge <= width_ && g.y + g.edge <= height_;
    }
}

void TileRows::put(const MagickCore::Image* image, const MagickCore::PixelPacket* p,
                   const MagickCore::IndexPacket* idx, size_t columns)
{
    SourceWork& s = s_;
    if (!prepared_)
        prepare(image);
    if (s.abandoned || y_ >= height_ || s.giveUpIfStopped(progress_)) {
        ++y_;
        return;
    }
    const long y = y_++;
    // What the rows above freed (their tiles, scattered over the
    // workers' heaps) goes back once per row of tiles.
    if (y % kTile == 0 && y > 0)
        malloc_trim(0);
    if (failure_.memoryRanOut())
        return;
    try {
        for (auto& c : s.cells) {
            if (c->top < 0 && c->cell->slicePath.isEmpty())
                continue;
            const GridCell& g = *c->cell;
            if (y < g.y || y >= g.y + g.edge)
                continue;
            const int ly = int(y - g.y);
            const int tr = ly / kTile;
            if (c->rowIndex != tr)
                startRow(*c, tr);
            for (int col = 0; col < c->perRow; ++col) {
                const long sx = g.x + long(col) * kTile;
                const long a = std::max(sx, 0L), b = std::min(sx + kTile, long(columns));
                if (a < b)
                    c->fillers[size_t(col)].put(a - sx, ly % kTile, size_t(b - a), p + a, idx ? idx + a : nullptr);
            }
            if (ly % kTile == kTile - 1)
                sendRow(*c);
        }
    } catch (const ImageError& e) {
        giveUp(e);
    } catch (const std::bad_alloc&) {
        failure_.outOfMemory("reading the image");
    }
}

// A new row of finest images for a cell, once the rows in flight allow it.
void TileRows::startRow(CellWork& c, int tr)
{
    if (!c.rowSent)
        sendRow(c);
    // A source given up (a worker's failure among the reasons) waits no more.
    if (!inFlight_.take(c.perRow, s_.budget, s_.abandoned))
        throw ImageError{QStringLiteral("the image was given up"), 0};
    c.row.clear();
    c.fillers.clear();
    int made = 0; // each gives its place back when it goes
    try {
        // The rows in flight bring the cut's memory: they stop while
        // there is still room to stop in.
        if (!MemoryLeft())
            throw std::bad_alloc();
        for (int col = 0; col < c.perRow; ++col) {
            if (AllocationFailsAt(AllocationSite::Tile))
                throw std::bad_alloc();
            ImagePtr image = BlankLike(prototype_.get(), kTile, kTile, c.inside);
            c.fillers.emplace_back(image.get());
            ++made;
            // It may go on any thread, after this source's read.
            c.row.push_back(ImagePtr(image.get(), [inFlight = &inFlight_, image](MagickCore::Image*) mutable {
                image.reset();
                inFlight->giveBack(1);
            }));
        }
    } catch (...) {
        // The places of the images never made.
        inFlight_.giveBack(c.perRow - made);
        throw;
    }
    c.rowIndex = tr;
    c.rowSent = false;
    if (tr == 0) {
        progress_.ready(c.cell->text);
        // Made as its rows begin: only the slices the source is passing
        // hold a file open.
        const GridCell& g = *c.cell;
        if (!g.slicePath.isEmpty())
            c.slice = std::make_shared<SliceWriter>(
                c.sliceFile.staged, g.sliceFormat, prototype_.get(), g.edge, c.inside,
                [pool = &pool_](std::function<void()> job) { pool->post(std::move(job)); }, s_.abandoned,
                // A slice that cannot be written ends the run, as any image of it does.
                [failure = &failure_, file = c.sliceFile](const ImageError& e) {
                    failure->fail(NamedFailure(file.target, file.named(e)));
                });
    }
    for (const PartText& part : c.cell->partTexts) {
        if (part.y / kTile == tr)
            progress_.ready(part.text);
    }
}

void TileRows::sendRow(CellWork& c)
{
    if (c.rowSent)
        return;
    c.rowSent = true;
    for (RowFiller& f : c.fillers)
        f.finish();
    c.fillers.clear();
    // The slice is made of the same pixels, read on a worker.
    if (c.slice) {
        c.slice->putTiles(c.row);
        // Its file is finished while the rows below still decode.
        if (c.rowIndex == c.perRow - 1) {
            c.slice->close(!s_.abandoned);
            c.sliceClosed = true;
        }
    }
    for (int col = 0; col < c.perRow; ++col) {
        ImagePtr image = std::move(c.row[size_t(col)]);
        nodes_.postFinest(s_, c, col, c.rowIndex, image);
    }
    c.row.clear();
}

void TileRows::end(const CoreExceptions& ex, bool read)
{
    SourceWork& s = s_;
    if (!s.abandoned) {
        const ReadVerdict verdict = JudgeRead(ex, read, prepared_, y_, height_, request_.cutDamaged);
        if (verdict.damaged && !s.abandoned) {
            s.outcome.damaged = true;
            s.outcome.error = verdict.damaged;
        }
        if (verdict.refused)
            giveUp(*verdict.refused);
    }
    if (!s.abandoned && y_ < height_) {
        // Black where the data ends.
        const std::vector<MagickCore::PixelPacket> black(size_t(width_), MagickCore::PixelPacket{0, 0, 0, 0});
        const std::vector<MagickCore::IndexPacket> first(size_t(width_), 0);
        while (y_ < height_ && !s.abandoned)
            put(prototype_.get(), black.data(), first.data(), size_t(width_));
    }
    if (!s.abandoned) {
        try {
            // What of a window lies below the image stays black.
            for (auto& c : s.cells) {
                if (c->top < 0 && c->cell->slicePath.isEmpty())
                    continue;
                sendRow(*c);
                for (int tr = c->rowIndex + 1; tr < c->perRow; ++tr) {
                    startRow(*c, tr);
                    sendRow(*c);
                }
            }
        } catch (const ImageError& e) {
            giveUp(e);
        }
    }
    for (auto& c : s.cells) {
        c->fillers.clear();
        c->row.clear();
        c->rowSent = true;
        // The rest of the slice is encoded on a worker; its rows are all in.
        if (c->slice && !c->sliceClosed)
            c->slice->close(!s.abandoned);
    }
    prototype_.reset();
}

} // namespace zr
