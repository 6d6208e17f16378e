#pragma once
// Small operations on ImageMagick images shared by the grid engine: every
// image keeps the attributes of the source it came from (colour map, colour
// space, profiles, depth), so ImageMagick's encoders choose for it exactly as
// they would for a crop of that source.
#include "tiling/base/CoreImages.h"

#include <QString>

namespace zr {

// A w x h image with the attributes of like and no page offset. With filled
// (every pixel is about to be copied from like's source) it keeps like's
// colour map and its pixels are left as they come; otherwise it is opaque
// black, and without a map (index 0 need not be black). Throws ImageError.
ImagePtr BlankLike(const MagickCore::_Image* like, size_t w, size_t h, bool filled);

// Copies one row segment of packets (and colour indexes when the image has
// them) into image at (x, y). Throws ImageError.
void PutRow(MagickCore::_Image* image, long x, long y, size_t count, const void* pixels,
            const void* indexes);

// Fills an image row by row from one thread: straight into its pixels while
// they are in memory, through the pixel cache when ImageMagick has put them
// on disk (under a tight memory limit).
class RowFiller {
public:
    // Throws ImageError when the pixels in memory cannot be had.
    explicit RowFiller(MagickCore::_Image* image);
    // As PutRow. Throws ImageError.
    void put(long x, long y, size_t count, const void* pixels, const void* indexes);
    // Hands the pixels back to the cache; the image is complete. Throws ImageError.
    void finish();

private:
    MagickCore::_Image* image_;
    void* pixels_ = nullptr;
    void* indexes_ = nullptr;
};

// The filter ImageMagick's resize picks for a crop of an image with these
// properties: Mitchell for colour-mapped or see-through images, else Lanczos.
int ReductionFilter(const MagickCore::_Image* source, bool transparent);

// The 2:1 reduction of four equal squares (north-west, north-east, south-west,
// south-east) laid side by side: the pixels of ImageMagick's resize, computed
// here (resize itself only for CMYK). Throws ImageError.
ImagePtr ReduceFour(const ImagePtr children[4], int filter, double blur);

// "-transparent colour": pixels of exactly that colour become see-through and
// the image gets an alpha channel. Throws ImageError.
void PaintTransparent(MagickCore::_Image* image, const QString& colour);

// Test hook: the nth call (from 1) of a step on a pyramid image fails as
// ImageMagick's own failure would (an image error, not memory), or with
// every each nth call; 0 makes none fail.
enum class NodeStep { Paint, Clone, Reduce, Write, Count };
void FailNodeStepAt(NodeStep step, int nth, bool every = false);
bool NodeStepFails(NodeStep step) noexcept;

} // namespace zr
