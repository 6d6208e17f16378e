#pragma once
// The project fields a split stores back, written into the window's state.
#include "tiling/base/SplitRun.h"

namespace zr {

struct ProjectState;

// Each field the split set, and only those.
void ApplySplitFields(const SplitFields& fields, ProjectState& state);

} // namespace zr
