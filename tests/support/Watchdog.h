/*
 * A thread that aborts the whole process if the object outlives its limit; destroying the object
 * first wakes that thread and joins it.
 */
#pragma once
// A run that never ends fails the test instead of holding the suite.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace zr::test {

class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              // The predicate ignores spurious wakeups; false means the limit passed with over_
              // still unset.
              if (!done_.wait_for(lock, limit, [this] { return over_; })) {
                  std::fprintf(stderr, "the run did not end within %lld s\n", (long long)limit.count());
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            over_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool over_ = false;
    // Declared last, so the mutex, condition and flag exist before the thread starts.
    std::thread thread_;
};

} // namespace zr::test
