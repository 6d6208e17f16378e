#pragma once
// Small operations on ImageMagick images shared by the cutting engine: every
// image keeps the attributes of the source it came from (colour map, colour
// space, profiles, depth), so ImageMagick's encoders choose for it exactly as
// they would for a crop of that source.
#include <QString>
#include <cstdint>
#include <memory>

namespace MagickCore {
struct _Image;
struct _ExceptionInfo;
} // namespace MagickCore

namespace zr {

// A failed ImageMagick call, its reason in the form a convert step gives.
struct ImageError {
    QString reason;
    int severity = 0;
};

// An exception record for one MagickCore call.
class CoreExceptions {
public:
    // Throws std::bad_alloc when ImageMagick has no record to give: only
    // memory can be missing for one.
    CoreExceptions();
    ~CoreExceptions();
    CoreExceptions(const CoreExceptions&) = delete;
    CoreExceptions& operator=(const CoreExceptions&) = delete;
    MagickCore::_ExceptionInfo* get() { return e_; }
    int severity() const;
    ImageError error(const char* what) const;
    // Throws an ImageError on an error; warnings pass, as they do for convert.
    void check(const char* what) const;

private:
    MagickCore::_ExceptionInfo* e_;
    uint64_t allocationFailures_; // ImageMagick's on this thread, when made
};

using ImagePtr = std::shared_ptr<MagickCore::_Image>;

// Takes ownership; null stays null.
ImagePtr Adopt(MagickCore::_Image* image);

// A MagickCore call that fails only for want of memory (an image info, a
// clone that says nothing) returned null: noted as memory that ran out, and
// the error to fail with.
ImageError AllocationFailed();

// The image's pixels come with colour indexes (its map's, or CMYK's black):
// a null index queue is then a failed call, not an image without them.
bool HasIndexes(const MagickCore::_Image* image);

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
