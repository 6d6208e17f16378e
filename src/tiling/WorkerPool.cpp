/*
 * Runs posted jobs on a fixed set of threads that share one mutex-guarded queue. post appends a
 * job and wakes one worker; a worker takes jobs from the front, counts itself in running_ while
 * the job runs without the lock, and signals idle_ once the queue is empty and no job runs.
 * waitIdle wakes on that signal, on a nudge or after each interval, and calls tick on the waiting
 * thread without the lock. The destructor sets stopping_, and workers finish every queued job
 * before they exit and are joined.
 */
#include "WorkerPool.h"

namespace zr {

WorkerPool::WorkerPool(int threads)
{
    // A count below 1 still starts one thread, so posted jobs always have a worker.
    for (int i = 0; i < (threads < 1 ? 1 : threads); ++i)
        threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void WorkerPool::post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::nudge()
{
    {
        std::lock_guard lock(mutex_);
        nudged_ = true;
    }
    idle_.notify_all();
}

void WorkerPool::waitIdle(const std::function<void()>& tick, std::chrono::milliseconds interval)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        const bool done = jobs_.empty() && running_ == 0;
        // Cleared before tick runs, so a nudge during tick brings the next round at once instead
        // of after a full interval.
        nudged_ = false;
        // tick runs without the lock, so it may post jobs or nudge without deadlocking the
        // workers.
        lock.unlock();
        if (tick)
            tick();
        if (done)
            return;
        lock.lock();
        idle_.wait_for(lock, interval, [this] { return nudged_ || (jobs_.empty() && running_ == 0); });
    }
}

void WorkerPool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Workers exit only when the queue is empty, so jobs still queued at destruction run
        // first.
        if (jobs_.empty())
            return; // stopping with nothing left
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // Counted before the lock is released, so waitIdle never sees an empty queue and zero
        // running while a job is still under way.
        ++running_;
        lock.unlock();
        job();
        lock.lock();
        --running_;
        if (jobs_.empty() && running_ == 0)
            idle_.notify_all();
    }
}

} // namespace zr
