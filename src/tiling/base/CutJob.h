#pragma once
// What an exact-class splitter hands to an engine: the grid engine
// (pyramid/CutInMemory.h) and the argument-list reference
// (reference/ArgumentListCutter.h) take it.
#include "imagery/SizeClass.h"
#include "tiling/base/OutputOptions.h"
#include "tiling/base/PyramidPlan.h"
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

} // namespace zr
