// An exception record's reason in convert's words; a failed allocation noted.
#include "CoreImages.h"

#include "platform/Magick.h"
#include "platform/MemoryReserve.h"

#include <Magick++.h>

#include <new>

namespace zr {

CoreExceptions::CoreExceptions()
    : e_(MagickCore::AcquireExceptionInfo()), allocationFailures_(MagickAllocationFailuresHere())
{
    if (!e_)
        throw std::bad_alloc();
}

CoreExceptions::~CoreExceptions()
{
    MagickCore::DestroyExceptionInfo(e_);
}

int CoreExceptions::severity() const
{
    return int(e_->severity);
}

ImageError CoreExceptions::error(const char* what) const
{
    // A call that failed after one of its allocations did ran out of memory,
    // whatever it says (a large block ImageMagick could not have, nor put on disk).
    if (e_->severity >= MagickCore::ErrorException && MagickAllocationFailuresHere() != allocationFailures_)
        NoteAllocationFailure();
    QString reason = WithoutSourcePosition(QString::fromLocal8Bit(e_->reason ? e_->reason : what));
    if (e_->description && *e_->description)
        reason += QStringLiteral(" (") + WithoutSourcePosition(QString::fromLocal8Bit(e_->description))
            + QLatin1Char(')');
    return {reason, int(e_->severity)};
}

void CoreExceptions::check(const char* what) const
{
    if (e_->severity >= MagickCore::ErrorException)
        throw error(what);
}

ImagePtr Adopt(MagickCore::Image* image)
{
    return ImagePtr(image, [](MagickCore::Image* i) {
        if (i)
            MagickCore::DestroyImage(i);
    });
}

ImageError AllocationFailed()
{
    NoteAllocationFailure();
    return {QStringLiteral("memory allocation failed"), MagickCore::ResourceLimitError};
}

bool HasIndexes(const MagickCore::Image* image)
{
    // ImageMagick's own test for a cache with an index channel.
    return image->storage_class == MagickCore::PseudoClass || image->colorspace == MagickCore::CMYKColorspace;
}

} // namespace zr
