#pragma once
// Whether a close of the window stops a run or lets it finish: a tree of the
// run whose files have begun to take their places is finished first, so a
// closed run never leaves a tree without a root. Asked on the run's own
// thread only (also from inside a placing hook).
#include <atomic>
#include <functional>
#include <vector>

namespace zr {

class RunClosing {
public:
    // Where a close of the window is read; a run without one is never closed.
    void setCloseSource(std::function<bool()> closeRequested) { closeSource_ = std::move(closeRequested); }
    bool closeRequested() const { return closeSource_ && closeSource_(); }

    // A tree of the run opens and closes, from its first cut to its root KML.
    void treeOpens() { trees_.push_back(moves_.load(std::memory_order_relaxed)); }
    void treeCloses() { trees_.pop_back(); }

    // A file of the run took its place, or a root went down for one.
    void moved() { moves_.fetch_add(1, std::memory_order_relaxed); }

    // A tree under way has begun to take its place: a close waits for it.
    bool finishing() const
    {
        // The outermost tree opened first: an inner one that has begun means it has too.
        return !trees_.empty() && moves_.load(std::memory_order_relaxed) > trees_.front();
    }
    // A close ends the run now.
    bool stopNow() const { return closeRequested() && !finishing(); }

private:
    std::function<bool()> closeSource_;
    std::atomic<long> moves_{0}; // the moves of the run so far
    std::vector<long> trees_;    // the moves when each open tree opened
};

} // namespace zr
