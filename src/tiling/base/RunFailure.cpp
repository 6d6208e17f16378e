// The first reason kept, and every source given up once.
#include "RunFailure.h"

#include "platform/MemoryReserve.h"

#include <Magick++.h>
#include <system_error>

namespace zr {

RunFailure::RunFailure(const MemoryWatch& memory, std::function<void()> givesUp)
    : memory_(memory), givesUp_(std::move(givesUp))
{
}

void RunFailure::outOfMemory(const char* activity)
{
    NoteAllocationFailure(activity);
    fail();
}

void RunFailure::fail(std::optional<ImageError> reason)
{
    {
        std::lock_guard lock(mutex_);
        // Only the first reason given is kept; a call without one leaves room for a later reason.
        if (!reason_ && reason)
            reason_ = std::move(reason);
    }
    // The exchange makes givesUp_ run once, on the first failure, however many threads fail
    // together.
    if (failed_.exchange(true))
        return;
    givesUp_();
}

void RunFailure::fail(const std::exception& e)
{
    fail(ImageError{QString::fromLocal8Bit(e.what()), MagickCore::ResourceLimitError});
}

void RunFailure::jobFailed(std::exception_ptr failure)
{
    // Each kind of exception thrown by a job is mapped to a failure: a failed allocation or thread
    // start counts as memory that ran out, and any other exception keeps its own text.
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        outOfMemory(nullptr);
    } catch (const std::system_error&) {
        outOfMemory("starting a thread");
    } catch (const ImageError& e) {
        fail(e);
    } catch (const std::exception& e) {
        fail(e);
    } catch (...) {
        fail(ImageError{QStringLiteral("the cut failed"), MagickCore::ResourceLimitError});
    }
}

bool RunFailure::memoryRanOut()
{
    // A watch that saw memory run out also fails the run, so the caller can stop at once.
    if (!memory_.ranOut())
        return false;
    fail();
    return true;
}

ImageError RunFailure::reason() const
{
    std::lock_guard lock(mutex_);
    // Running out of memory outranks any kept reason; with no reason at all, the message names the
    // noted activity or "cutting the image".
    if (memory_.ranOut() || !reason_) {
        const char* activity = memory_.activity();
        return {QStringLiteral("out of memory while %1").arg(QLatin1String(activity ? activity : "cutting the image")),
                MagickCore::ResourceLimitError};
    }
    return *reason_;
}

} // namespace zr
