// A count under a mutex, and a wait for room.
#include "RowsInFlight.h"

namespace zr {

bool RowsInFlight::take(int count, int budget, const std::atomic<bool>& givenUp)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return live_ == 0 || live_ + count <= budget || givenUp; });
    if (givenUp)
        return false;
    live_ += count;
    return true;
}

void RowsInFlight::giveBack(int count)
{
    std::lock_guard lock(mutex_);
    live_ -= count;
    changed_.notify_all();
}

void RowsInFlight::wake()
{
    {
        std::lock_guard lock(mutex_);
    }
    changed_.notify_all();
}

} // namespace zr
