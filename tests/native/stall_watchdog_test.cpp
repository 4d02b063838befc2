#include "updater/stall_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;

// Waits, bounded, until `done` holds.
template <typename Condition>
bool wait_until(Condition done, std::chrono::milliseconds bound = 10s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(StallWatchdog, ActsOnceWhenNothingHappensForThePeriod) {
  std::atomic<int> calls{0};
  updater::StallWatchdog watchdog(50ms, [&] { ++calls; });
  ASSERT_TRUE(wait_until([&] { return calls > 0; }));
  EXPECT_TRUE(watchdog.fired());
  watchdog.progress();  // too late: what was ended stays ended
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(calls, 1);
}

TEST(StallWatchdog, ProgressKeepsItQuiet) {
  std::atomic<int> calls{0};
  {
    updater::StallWatchdog watchdog(1000ms, [&] { ++calls; });
    for (int i = 0; i < 250; ++i) {
      std::this_thread::sleep_for(10ms);
      watchdog.progress();
    }
    EXPECT_FALSE(watchdog.fired());
  }
  EXPECT_EQ(calls, 0);
}

// A request that ends normally ends its watchdog at once, and the action never follows.
TEST(StallWatchdog, StoppingBeforeThePeriodNeverActs) {
  std::atomic<int> calls{0};
  { updater::StallWatchdog watchdog(std::chrono::hours(1), [&] { ++calls; }); }
  EXPECT_EQ(calls, 0);
}

// The action may block (closing a request can wait for the call it ends); the watchdog's
// end waits for it, so nothing it touches is gone while it runs.
TEST(StallWatchdog, StoppingWaitsForAnActionUnderWay) {
  std::atomic<bool> started{false}, finished{false};
  {
    updater::StallWatchdog watchdog(10ms, [&] {
      started = true;
      std::this_thread::sleep_for(200ms);
      finished = true;
    });
    ASSERT_TRUE(wait_until([&] { return started.load(); }));
  }
  EXPECT_TRUE(finished);
}

}  // namespace
