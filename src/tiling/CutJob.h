#pragma once
// What an exact-class splitter hands to an engine, and the two engines that
// take it: the grid engine (pyramid/) and the argument-list reference
// (reference/).
#include "imagery/SizeClass.h"
#include "tiling/base/OutputOptions.h"
#include "tiling/base/PyramidPlan.h"
#include "tiling/base/RunLog.h"
#include "tiling/base/SplitRun.h"
#include "tiling/base/SplitSource.h"

#include <QStringList>
#include <vector>

namespace zr {

// One cut handed to an engine; its folders and markers exist already.
struct CutJob {
    SizeClass cls = SizeClass::Class1024;
    PyramidFolders folders;
    std::vector<SplitSource> sources;
    OutputOptions options;
    bool levelOne = true;   // the 2048 class makes its level-1 image only in a 2048 run
    QStringList sourceTexts; // the progress text of each source
    QStringList partTexts;   // 4096 class: the text of each 1024 part, 16 per source
};

// One convert per step, from file to file, with lossless crops between them.
void CutWithArgumentLists(const CutJob& job, RunLog& log);

// Each source read once as a stream of rows and cut by the grid engine, every
// level made from the one below, on worker threads.
void CutInMemory(const CutJob& job, RunLog& log, int workers);

} // namespace zr
