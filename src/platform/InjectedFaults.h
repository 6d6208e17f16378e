#pragma once
// Test hooks that make the nth call (from 1) at a site fail. Disarmed, a
// site costs one relaxed load.
#include <atomic>
#include <cstddef>

namespace zr {

template <class Site, size_t Count>
class InjectedFaults {
public:
    // 0 makes none fail at the site; with every, each nth call fails.
    void failAt(Site site, int nth, bool every = false)
    {
        every_[size_t(site)] = every ? nth : 0;
        countdown_[size_t(site)] = nth;
        bool armed = false;
        for (const auto& c : countdown_)
            armed = armed || c.load() > 0;
        armed_ = armed;
    }

    bool fails(Site site) noexcept
    {
        if (!armed_.load(std::memory_order_relaxed))
            return false;
        std::atomic<int>& c = countdown_[size_t(site)];
        const int every = every_[size_t(site)];
        int n = c.load();
        while (n > 0 && !c.compare_exchange_weak(n, n == 1 && every > 0 ? every : n - 1)) {
        }
        return n == 1;
    }

private:
    std::atomic<bool> armed_{false};
    std::atomic<int> countdown_[Count] = {};
    std::atomic<int> every_[Count] = {};
};

} // namespace zr
