#pragma once
// A source's rows, as they arrive, copied into the row of finest images of
// each cell they cross; a row of images, once complete, goes to the workers
// and to the cell's slice. A new row of images starts only when the rows in
// flight leave room for it. Decoder thread, one source.
#include "tiling/sources/SourceRows.h"

namespace zr {

struct CellWork;
struct GridCutRequest;
class PyramidNodes;
class RowsInFlight;
class RunFailure;
class RunProgress;
struct SourceWork;
class WorkerPool;

class TileRows final : public RowSink {
public:
    TileRows(SourceWork& source, const GridCutRequest& request, RunProgress& progress, RunFailure& failure,
             RowsInFlight& inFlight, PyramidNodes& nodes, WorkerPool& pool);

    void begin() override;
    void put(const MagickCore::Image* image, const MagickCore::PixelPacket* pixels,
             const MagickCore::IndexPacket* indexes, size_t columns) override;
    bool started() const override { return prepared_; }
    bool givenUp() const override;
    void giveUp(const ImageError& error) override;
    // Takes the read as JudgeRead judges it, fills what the data did not
    // reach with black and sends every cell's last rows.
    void end(const CoreExceptions& exceptions, bool read) override;

private:
    void prepare(const MagickCore::Image* image);
    void startRow(CellWork& c, int tr);
    void sendRow(CellWork& c);

    SourceWork& s_;
    const GridCutRequest& request_;
    RunProgress& progress_;
    RunFailure& failure_;
    RowsInFlight& inFlight_;
    PyramidNodes& nodes_;
    WorkerPool& pool_;

    ImagePtr prototype_; // the source's attributes, for the images made from it
    bool prepared_ = false;
    long width_ = 0, height_ = 0, y_ = 0;
};

} // namespace zr
