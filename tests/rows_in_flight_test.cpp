// The decoder's wait for room among the finest images alive: it ends when
// places come back, when a source is given up (taking no place then), and
// never blocks a row larger than the whole budget when nothing is alive.
#include "tiling/pyramid/RowsInFlight.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace std::chrono_literals;

// A take on a thread of its own. The test ends it should it still wait:
// given up, and should that not end it, with room made.
struct Taker {
    Taker(RowsInFlight& rows, int count, int budget)
        : rows(rows), result(std::async(std::launch::async, [&rows, count, budget, this] {
              return rows.take(count, budget, givenUp);
          }))
    {
    }
    ~Taker()
    {
        givenUp = true;
        rows.wake();
        if (result.valid() && result.wait_for(1s) != std::future_status::ready)
            rows.giveBack(1 << 20);
    }
    bool waiting() { return result.wait_for(100ms) == std::future_status::timeout; }
    bool ended() { return result.wait_for(10s) == std::future_status::ready; }

    RowsInFlight& rows;
    std::atomic<bool> givenUp{false};
    std::future<bool> result;
};

TEST(RowsInFlight, ATakeWaitsForRoomUntilPlacesComeBack)
{
    RowsInFlight rows;
    const std::atomic<bool> no{false};
    ASSERT_TRUE(rows.take(3, 4, no));
    Taker next(rows, 2, 4);
    EXPECT_TRUE(next.waiting());
    rows.giveBack(1);
    ASSERT_TRUE(next.ended());
    EXPECT_TRUE(next.result.get());
}

TEST(RowsInFlight, AGivenUpSourceEndsTheWaitAndTakesNoPlace)
{
    RowsInFlight rows;
    const std::atomic<bool> no{false};
    ASSERT_TRUE(rows.take(4, 4, no));
    {
        Taker waiting(rows, 4, 4);
        ASSERT_TRUE(waiting.waiting());
        waiting.givenUp = true;
        rows.wake();
        ASSERT_TRUE(waiting.ended());
        EXPECT_FALSE(waiting.result.get());
    }
    // Had it taken its four places, one given back would make no room.
    rows.giveBack(1);
    Taker after(rows, 1, 4);
    ASSERT_TRUE(after.ended());
    EXPECT_TRUE(after.result.get());
}

// A row of a cell wider than the budget allows goes on alone.
TEST(RowsInFlight, ARowLargerThanTheBudgetIsTakenWhenNothingIsAlive)
{
    RowsInFlight rows;
    Taker wide(rows, 16, 4);
    ASSERT_TRUE(wide.ended());
    EXPECT_TRUE(wide.result.get());
    Taker next(rows, 1, 4);
    EXPECT_TRUE(next.waiting());
    rows.giveBack(16);
    ASSERT_TRUE(next.ended());
    EXPECT_TRUE(next.result.get());
}

} // namespace
} // namespace zr
