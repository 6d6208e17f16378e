#pragma once
// What a grid cut shows while it runs: its progress texts in the order the
// request lists them, each once its work has begun (or passed over when that
// work will never begin), and the caller's yields and stop request, all on
// the calling thread, which waits here for the decoder to finish.
#include "tiling/base/SplitRun.h"

#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace zr {

class RunProgress {
public:
    RunProgress(const QStringList& texts, const SplitCallbacks& callbacks);

    // The work of a text has begun (ready) or will not (skip); any thread.
    // An index outside the texts, or a text already marked, is left alone.
    void ready(int text);
    void skip(int text);

    // Calling thread: shows the texts now due, yields, and asks whether the
    // run is to stop. What the callbacks throw passes on.
    void show();
    // Once the caller asked to stop; any thread.
    bool stopRequested() const { return stop_; }

    // Calling thread: runs tick at least every 30 ms until decoderDone.
    void whileDecoding(const std::function<void()>& tick);
    // The decoder has read every source it will.
    void decoderDone();
    // Wakes whileDecoding to tick at once.
    void wake();

private:
    enum State { kWaiting = 0, kReady = 1, kSkipped = 2 };
    void mark(int text, State state);

    const QStringList& texts_;
    const SplitCallbacks& callbacks_;
    std::unique_ptr<std::atomic<int>[]> states_;
    int shown_ = 0;
    std::atomic<bool> stop_{false}; // set on the calling thread, read by the decoder

    std::mutex mutex_;
    std::condition_variable changed_;
    bool decoderDone_ = false;
};

} // namespace zr
