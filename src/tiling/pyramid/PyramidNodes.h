#pragma once
// The images of a cell's pyramid above the finest: each is the reduction of
// its four children, made on a worker as soon as the fourth arrives, and
// written when the plan has it. The finest images start it, a row at a time.
#include "tiling/pyramid/TileImages.h"

namespace zr {

struct CellWork;
struct OutputOptions;
class RunFailure;
struct SourceWork;
class WorkerPool;

// A parent waiting for its four children.
struct Slot {
    ImagePtr children[4];
    int count = 0;
};

class PyramidNodes {
public:
    PyramidNodes(const OutputOptions& options, WorkerPool& pool, RunFailure& failure);

    // A finest image of a cell, complete: it is written and goes into its
    // parent on a worker.
    void postFinest(SourceWork& s, CellWork& c, int col, int row, const ImagePtr& image);

private:
    void finish(SourceWork& s, CellWork& c, int level, int col, int row, ImagePtr image);
    void make(SourceWork& s, CellWork& c, int level, int col, int row, ImagePtr image);
    void reduce(SourceWork& s, CellWork& c, int level, int col, int row, Slot& children);
    void fail(const SourceWork& s, const CellWork& c, int p, const ImageError& e);

    const OutputOptions& options_;
    WorkerPool& pool_;
    RunFailure& failure_;
};

} // namespace zr
