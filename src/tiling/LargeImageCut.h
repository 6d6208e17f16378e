#pragma once
#include "imagery/WorldFile.h"
#include "tiling/SliceGrid.h"
#include "tiling/SliceSteps.h"
#include "tiling/SplitRun.h"

#include <QString>
#include <vector>

namespace zr {

// One large image to become its slices.
struct LargeImageCut {
    QString image;     // the source, in any format ImageMagick reads
    SliceGrid grid;    // the source's width and height as measured, and the slice edge T
    SliceNaming names; // the slices' folder (it exists), base name and extension
    WorldFile world;   // the source's world file
};

// The one place a large image is cut into its slices, for one image and for
// a folder alike. Afterwards names.slicePath(k) holds slice k of the grid
// for every k: a T x T square starting at 0,0 in the format of the
// extension, with the pixels of grid.place(column, row) (an edge slice ends
// at the image's edge; black only where the image is narrower or lower than
// T), and names.worldPath(k) beside it is the six-line world file placing it.
// Files of those names are replaced; nothing else is touched. Returns what
// failed, in order; empty means every slice and world file was written. A
// cut that fails as a whole is one failure, and no world file is written.
std::vector<StepFailure> CutLargeImage(const LargeImageCut& cut);

// The reference way of the same cut: one convert crops the whole image into
// slices, one convert per edge slice makes it full size, then the world files.
std::vector<StepFailure> CutLargeImageWithArgumentLists(const LargeImageCut& cut);

} // namespace zr
