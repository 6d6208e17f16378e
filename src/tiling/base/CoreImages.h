#pragma once
// ImageMagick's images and the failures of its calls as every part of the
// cutting engine holds them: the source readers, both engines and the
// writers.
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

} // namespace zr
