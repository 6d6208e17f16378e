#pragma once
// The finest images of a cut alive at once, counted against a budget: the
// decoder waits for room before it starts a row of them, and each gives its
// place back when it goes, on whichever thread lets it go. A source given up
// (a failed run among the reasons) ends the wait.
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace zr {

class RowsInFlight {
public:
    // Waits until count more images fit in budget, or none is alive, and
    // takes their places; false, taking none, once givenUp is set.
    bool take(int count, int budget, const std::atomic<bool>& givenUp);
    // Places given back; any thread.
    void giveBack(int count);
    // Whoever set givenUp wakes the wait with this.
    void wake();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int live_ = 0;
};

} // namespace zr
