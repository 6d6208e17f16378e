#pragma once
// The grid engine as an exact-class splitter's engine.
#include "tiling/base/CutJob.h"
#include "tiling/base/RunLog.h"

namespace zr {

// Each source read once as a stream of rows and cut by the grid engine, every
// level made from the one below, on worker threads.
void CutInMemory(const CutJob& job, RunLog& log, int workers);

} // namespace zr
