#pragma once
// The argument-list reference engine as an exact-class splitter's engine.
#include "tiling/base/CutJob.h"
#include "tiling/base/RunLog.h"

namespace zr {

// One convert per step, from file to file, with lossless crops between them.
void CutWithArgumentLists(const CutJob& job, RunLog& log);

} // namespace zr
