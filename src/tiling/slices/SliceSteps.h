#pragma once
// The slices' names and folders, the convert steps that cut them and make edge
// slices full size, their world files, and what an earlier slicing left.
#include "shell/run/Publication.h"
#include "tiling/base/SplitRun.h"
#include "tiling/slices/SliceGrid.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace zr {

struct WorldFile;

// The slice files of one image: <folder>/<imageName>_<k>.<extension>, each
// with its world file beside it.
struct SliceNaming {
    QString folder;
    QString imageName;
    QString extension; // as the slice format is given, case kept

    QString slicePath(int32_t number) const;
    // The crop's output, unescaped: <folder>/<imageName>_%d.<extension>.
    QString pattern() const;
    // "" when the extension has no world-file extension.
    QString worldPath(int32_t number) const;
};

// The folder a slicer writes into: the image's own slice folder
// <projdir>/<imagename>L in an image run, the class folder
// <projdir>/<projname><letter> in a folder run.
QString LargeSliceFolder(const QString& projdir, const QString& imageName);
QString TileClassFolder(const QString& projdir, const QString& projname, int32_t sliceSize);

// input, "-crop", "TxT", "+repage", "+adjoin", pattern: one crop into T x T
// slices numbered from 0 row by row; each starts at 0,0 whatever its place.
QStringList SliceCropArgs(const QString& input, int32_t sliceSize, const SliceNaming& names);

// The composite that makes a slice full size on a black T x T canvas, its
// output the slice itself; empty when the slice needs none.
QStringList EdgeRebuildArgs(const SliceGrid& grid, const SlicePlacement& slice,
                            const SliceNaming& names);

// Cuts the image into slices with one convert; the failure, if any.
std::optional<StepFailure> CutSlices(const QString& image, int32_t sliceSize, const SliceNaming& names);

// Writes the world file of one slice, placed by the source's world file,
// under a hidden name of the run's beside its own, added to staged.
std::optional<StepFailure> StageSliceWorld(const SliceGrid& grid, const SlicePlacement& slice, const SliceNaming& names,
                                           const WorldFile& source, std::vector<Publication::StagedTarget>& staged,
                                           Publication& publication);
// Removes the hidden files and forgets them.
void DiscardStaged(std::vector<Publication::StagedTarget>& staged, Publication& publication);
// The world file of one slice, put in place through the publication.
std::optional<StepFailure> PlaceSlice(const SliceGrid& grid, const SlicePlacement& slice, const SliceNaming& names,
                                      const WorldFile& source, Publication& publication);

// The files of the folder that an earlier slicing of the image made and this
// one does not: slices <imageName>_<k> numbered beyond count, or in another
// slice format, each with its world file. A file of another name, or a slice
// without its world file, is never listed.
QStringList StaleSlices(const SliceNaming& names, int32_t count);

// The pyramid images and node KML files a cut of the source tile baseName
// made below base (any class): names baseName, baseName_d, baseName_d_d ...
// in the pyramid's folders and their kml folders. The tile itself is not
// listed, nor anything in base.
QStringList PyramidFilesOf(const QString& base, const QString& baseName);

// The stale slices with the pyramids and node files of those whose name no
// slice kept has (keptSlices: the paths of the slices that stay).
QStringList WithTheirPyramids(const QStringList& staleSlices, const QStringList& keptSlices);

// Makes every edge slice full size (in place) and puts every slice's world
// file in place through the publication, placed by the source's world file.
// Goes on after a failed slice; returns the failures in order.
std::vector<StepFailure> RebuildAndPlaceSlices(const SliceGrid& grid, const SliceNaming& names,
                                               const WorldFile& source, Publication& publication);

} // namespace zr
