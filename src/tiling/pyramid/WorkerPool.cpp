// One queue under one mutex; the owner waits for it to empty.
#include "WorkerPool.h"

#include "platform/MemoryReserve.h"

#include <system_error>

namespace zr {

WorkerPool::WorkerPool(int threads, Failed failed) : failed_(std::move(failed))
{
    // A count below one still starts one thread, so 0 or -3 gives a single worker.
    const int count = threads < 1 ? 1 : threads;
    try {
        threads_.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            if (AllocationFailsAt(AllocationSite::Thread))
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            threads_.emplace_back([this] { work(); });
        }
    } catch (...) {
        // The destructor does not run when the constructor throws, so the threads already started
        // are joined here; a std::thread still joinable when it is destroyed calls std::terminate.
        stop();
        throw;
    }
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::stop()
{
    {
        std::lock_guard lock(mutex_);
        // Setting the flag under the mutex means a worker between its predicate check and its wait
        // cannot miss the notify that follows.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
}

void WorkerPool::post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::waitIdle(const std::function<void()>& tick, std::chrono::milliseconds interval)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // The state is read under the lock, but tick runs unlocked so it can post jobs or take
        // time without blocking workers; tick runs once more on the pass that finds the pool idle.
        const bool done = jobs_.empty() && running_ == 0;
        lock.unlock();
        if (tick)
            tick();
        if (done)
            return;
        lock.lock();
        // The timeout brings the loop back to tick at least every interval even when no job
        // finishes.
        idle_.wait_for(lock, interval, [this] { return jobs_.empty() && running_ == 0; });
    }
}

void WorkerPool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Workers leave only when the queue is empty, so jobs queued before stop are still run.
        if (jobs_.empty())
            return; // stopping with nothing left
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // The job is counted as running before the lock is released, so waitIdle never sees an
        // empty queue and zero running while a job is in hand.
        ++running_;
        lock.unlock();
        try {
            job();
        } catch (...) {
            try {
                if (failed_)
                    failed_(std::current_exception());
            } catch (...) {
                // Nothing is left to tell it with.
            }
        }
        job = nullptr; // what it holds goes before it counts as done
        lock.lock();
        --running_;
        // Only the job that leaves nothing queued or running wakes waitIdle.
        if (jobs_.empty() && running_ == 0)
            idle_.notify_all();
    }
}

} // namespace zr
