#pragma once
// The one place a large image becomes its slices, and in the same pass their
// pyramids.
#include "imagery/WorldFile.h"
#include "tiling/base/OutputOptions.h"
#include "tiling/base/SplitRun.h"
#include "tiling/slices/SliceGrid.h"
#include "tiling/slices/SliceSteps.h"

#include <QString>
#include <optional>
#include <vector>

namespace zr {

// One large image to become its slices.
struct LargeImageCut {
    QString image;     // the source, in any format ImageMagick reads
    SliceGrid grid;    // the source's width and height as measured, and the slice edge T
    SliceNaming names; // the slices' folder (it exists), base name and extension
    WorldFile world;   // the source's world file
    CutEngine engine = CutEngine::InMemory;
    // Set: in the same pass, each slice's pyramid as a cut of the slice
    // folder with these options makes it (base the folder, N the slice's
    // base name, the class of T), and its folders and markers.
    std::optional<OutputOptions> pyramids;
    SplitCallbacks progress; // the texts of the slices' pyramids, and yields
};

// The one place a large image is cut into its slices, for one image and for
// a folder alike. Afterwards names.slicePath(k) holds slice k of the grid
// for every k: a T x T square starting at 0,0 in the format of the
// extension, with the pixels of grid.place(column, row) (an edge slice ends
// at the image's edge; black only where the image is narrower or lower than
// T), and names.worldPath(k) beside it is the six-line world file placing it.
// Files of those names are replaced, all at once through the publication of
// cut.progress (the cut's own when it has none); nothing else is touched.
// Returns what failed, in order; empty means every slice, world file and
// pyramid image was written. A cut that fails puts nothing in place (the
// reference engine, which writes in place, removes what it wrote where
// nothing was and puts the earlier files back) and
// fails the publication's run, so the files an earlier cut left stay as they
// were.
//
// The in-memory engine reads the image once as a stream of rows and writes
// every slice (and pyramid) from it; the argument-list engine crops the
// whole image with one convert and cuts no pyramid.
std::vector<StepFailure> CutLargeImage(const LargeImageCut& cut);

// The reference way of the same cut: one convert crops the whole image into
// slices, one convert per edge slice makes it full size, then the world files.
// They are written in place, the earlier ones kept aside by the publication.
std::vector<StepFailure> CutLargeImageWithArgumentLists(const LargeImageCut& cut, Publication& publication);

// The class of slices of edge T.
SizeClass SliceClass(int32_t sliceSize);

// The engine the environment asks for: ZEMORA_CUT_ENGINE=arguments selects
// the reference engine.
CutEngine CutEngineFromEnvironment();

} // namespace zr
