#pragma once
// What a pyramid holds, whichever engine cuts it: its folders, and the name,
// place and step of every image.
#include "imagery/SizeClass.h"
#include "tiling/base/OutputOptions.h"

#include <QString>
#include <vector>

namespace zr {

// Edge in pixels of a class's source squares (1024, 2048 or 4096).
int ClassEdge(SizeClass cls);

// The folders of one pyramid, absolute, no trailing "/".
struct PyramidFolders {
    QString base;
    QString tgroup2; // base/Tgroup2 (4096 class)
    QString tgroup1; // base/Tgroup1
    QString sgroup1; // base/Tgroup1/Sgroup1
    QString sgroup2; // base/Tgroup1/Sgroup2; the 1024 class keeps its tiles in Sgroup1
};
PyramidFolders FoldersOf(SizeClass cls, const QString& base);

// How a final image is made from its part of the source.
enum class ImageStep {
    Overview,     // resized to 256 with the chosen quality
    CropOverview, // resized to 256 from a crop, which carries the quality
    Tile,         // a 256 crop at full resolution
};

// One final image of a source's pyramid.
struct PlannedImage {
    int level = 0;  // 1 is the whole source
    QString name;   // N, N_a, N_a_b, ... (digits 0 NW, 1 NE, 2 SW, 3 SE)
    QString path;   // where it is written
    int x = 0, y = 0, edge = 0; // the part of the source it shows
    ImageStep step = ImageStep::Overview;
};

// Every final image of one source, in the order the steps make them. The
// 2048 class makes its level-1 image only for a 2048-class run
// (levelOne false leaves it out); the 4096 class gets its level-3 images
// (each 1024 part resized to 256) so that no zoom band is empty.
std::vector<PlannedImage> PlanPyramid(SizeClass cls, const QString& base, const QString& baseName,
                                      const OutputOptions& options, bool levelOne = true);

} // namespace zr
