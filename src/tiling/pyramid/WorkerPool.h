#pragma once
// The grid engine's worker threads.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zr {

// A fixed set of threads taking jobs in the order they were posted. Jobs may
// post further jobs. The owner waits on its own thread, ticking meanwhile.
class WorkerPool {
public:
    using Failed = std::function<void(std::exception_ptr)>;

    // A job that throws is handed to failed (on its thread) and the thread
    // goes on. Throws std::system_error when a thread cannot start; those
    // started are stopped first.
    explicit WorkerPool(int threads, Failed failed = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> job);
    // Returns when no job is queued or running; tick runs on the calling
    // thread at least every interval until then.
    void waitIdle(const std::function<void()>& tick, std::chrono::milliseconds interval);

private:
    void work();
    void stop();

    Failed failed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    int running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace zr
