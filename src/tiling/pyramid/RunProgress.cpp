// Each text's state kept atomically; the calling thread shows them in order.
#include "RunProgress.h"

namespace zr {

using namespace std::chrono_literals;

// Every text starts as waiting; texts_ and callbacks_ are held by reference, so both must outlive
// this object.
RunProgress::RunProgress(const QStringList& texts, const SplitCallbacks& callbacks)
    : texts_(texts), callbacks_(callbacks), states_(std::make_unique<std::atomic<int>[]>(size_t(texts.size())))
{
    for (int t = 0; t < texts.size(); ++t)
        states_[size_t(t)] = kWaiting;
}

void RunProgress::ready(int text)
{
    mark(text, kReady);
}

void RunProgress::skip(int text)
{
    mark(text, kSkipped);
}

void RunProgress::mark(int t, State state)
{
    if (t < 0 || t >= texts_.size())
        return;
    int expected = kWaiting;
    // Only a waiting text changes, so the first of ready or skip wins and any later mark is
    // ignored; the notify lets whileDecoding tick at once.
    if (states_[size_t(t)].compare_exchange_strong(expected, state))
        changed_.notify_all();
}

void RunProgress::show()
{
    // Stops at the first waiting text so texts appear in order: with states ready, waiting, ready,
    // only text 0 shows and shown_ stays at 1.
    while (shown_ < texts_.size()) {
        const int state = states_[size_t(shown_)];
        if (state == kWaiting)
            break;
        if (state == kReady && callbacks_.status)
            callbacks_.status(texts_[shown_]);
        ++shown_;
    }
    if (callbacks_.yield)
        callbacks_.yield();
    // Once set, stop_ stays set and the callback is not asked again.
    if (!stop_ && callbacks_.stopRequested && callbacks_.stopRequested())
        stop_ = true;
}

void RunProgress::whileDecoding(const std::function<void()>& tick)
{
    std::unique_lock lock(mutex_);
    while (!decoderDone_) {
        // tick runs unlocked, so it can call wake or decoderDone without deadlocking on mutex_.
        lock.unlock();
        tick();
        lock.lock();
        changed_.wait_for(lock, 30ms);
    }
}

void RunProgress::decoderDone()
{
    std::lock_guard lock(mutex_);
    decoderDone_ = true;
    changed_.notify_all();
}

void RunProgress::wake()
{
    {
        // Taking the lock before notifying means a whileDecoding thread between its check and its
        // wait cannot miss this wake.
        std::lock_guard lock(mutex_);
    }
    changed_.notify_all();
}

} // namespace zr
