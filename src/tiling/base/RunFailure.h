#pragma once
// How a grid cut ends as a whole: memory that runs out (or a thread that
// cannot start) anywhere in the cut, or a failure no source can go on from,
// gives every source up with one reason, noticed on whichever thread met it.
#include "tiling/base/CoreImages.h"

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

namespace zr {

class MemoryWatch;

class RunFailure {
public:
    // givesUp runs once, on the thread of the first failure: it gives every
    // source up and wakes whatever waits for the others.
    RunFailure(const MemoryWatch& memory, std::function<void()> givesUp);

    // Memory ran out (or a thread could not start) while doing activity.
    void outOfMemory(const char* activity);
    // The run ends; the reason is kept unless one was given before. Any thread.
    void fail(std::optional<ImageError> reason = std::nullopt);
    // An exception nothing else expected: its text is the reason.
    void fail(const std::exception& e);
    // A worker's job that threw: the pool itself never lets it end a thread.
    void jobFailed(std::exception_ptr failure);
    // Ends the run when an allocation failed anywhere, ImageMagick's own
    // included; true then.
    bool memoryRanOut();

    bool failed() const { return failed_; }
    // Every source's failure once the run failed: the memory's when it ran
    // out, else the first reason given.
    ImageError reason() const;

private:
    const MemoryWatch& memory_;
    std::function<void()> givesUp_;
    std::atomic<bool> failed_{false};
    mutable std::mutex mutex_;
    std::optional<ImageError> reason_;
};

} // namespace zr
