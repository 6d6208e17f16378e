#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zr {

// A fixed set of threads taking jobs in the order they were posted. Jobs may
// post further jobs. The owner waits on its own thread, ticking meanwhile.
class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> job);
    // Returns when no job is queued or running; tick runs on the calling
    // thread at least every interval until then.
    void waitIdle(const std::function<void()>& tick, std::chrono::milliseconds interval);
    // Wakes waitIdle so that it ticks at once.
    void nudge();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    int running_ = 0;
    bool stopping_ = false;
    bool nudged_ = false;
    std::vector<std::thread> threads_;
};

} // namespace zr
