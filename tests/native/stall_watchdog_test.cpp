#include "updater/stall_watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits, bounded, until `done` holds.
template <typename Condition>
bool wait_until(Condition done, std::chrono::milliseconds bound = 10s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);  // a poll's pace
  }
  return true;
}

// Judged when the watchdog has ended: its thread has returned, so nothing more can come.
TEST(StallWatchdog, ActsOnceWhenNothingHappensForThePeriod) {
  std::atomic<int> calls{0};
  {
    updater::StallWatchdog watchdog(50ms, [&] { ++calls; });
    ASSERT_TRUE(wait_until([&] { return calls > 0; }));
    EXPECT_TRUE(watchdog.fired());
    watchdog.progress();  // too late: what was ended stays ended
  }
  EXPECT_EQ(calls, 1);
}

// Progress every 10 ms for three periods: the watchdog acts only if some gap between two
// progress calls, as this thread measured it around them, was a whole period (a busy
// machine can hold a thread that long); on a machine that keeps the pace it never acts.
TEST(StallWatchdog, ProgressKeepsItQuiet) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kPeriod = 300ms;
  std::atomic<int> calls{0};
  Clock::duration longest_gap{};
  {
    auto previous = Clock::now();  // before the watchdog's period starts
    const auto start = previous;
    updater::StallWatchdog watchdog(kPeriod, [&] { ++calls; });
    while (previous - start < 3 * kPeriod) {
      std::this_thread::sleep_for(10ms);  // the pace of the progress
      const auto before = Clock::now();
      watchdog.progress();
      longest_gap = std::max(longest_gap, Clock::now() - previous);
      previous = before;
    }
    if (longest_gap < kPeriod) {
      EXPECT_FALSE(watchdog.fired());
    }
  }
  if (longest_gap < kPeriod) {
    EXPECT_EQ(calls, 0);
  }
  std::printf("longest gap between two progress calls: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest_gap).count()));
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
      std::this_thread::sleep_for(200ms);  // an action that blocks a while
      finished = true;
    });
    ASSERT_TRUE(wait_until([&] { return started.load(); }));
  }
  EXPECT_TRUE(finished);
}

}  // namespace

namespace {

// The rule with given times: t(n) is n seconds after the start.
updater::StallRule::TimePoint t(int seconds) { return updater::StallRule::TimePoint{} + std::chrono::seconds(seconds); }

// Less than kStallMinBytes in a period is no progress: a byte every 20 s stalls as surely
// as silence does; 1 KiB or more in it, or a step of the request, starts the period again.
TEST(StallRule, APeriodWithLessThanAKibibyteIsAStall) {
  const struct {
    const char* what;
    std::vector<std::pair<int, std::size_t>> arrivals;  // (second, bytes); 0 bytes: a step
    int due;                                            // the second the action is due
  } cases[] = {
      {"silence", {}, 30},
      {"a byte every 20 s", {{20, 1}, {40, 1}, {60, 1}}, 30},
      {"1023 bytes in the period", {{10, 1000}, {29, 23}}, 30},
      {"1 KiB at 10 s", {{10, 1024}}, 40},
      {"1 KiB gathered by 25 s", {{5, 500}, {25, 524}}, 55},
      {"the request sent at 12 s", {{12, 0}}, 42},
      {"1 KiB again and again", {{20, 2048}, {45, 1024}, {70, 4096}}, 100},
  };
  for (const auto& c : cases) {
    updater::StallRule rule(30s, updater::kStallMinBytes, t(0));
    for (const auto& [second, bytes] : c.arrivals) {
      if (rule.deadline() <= t(second)) break;  // the action has come first
      if (bytes == 0) rule.step(t(second));
      else rule.arrived(t(second), bytes);
    }
    EXPECT_EQ(rule.deadline(), t(c.due)) << c.what;
  }
}

TEST(StallRule, TheEndOfTheDownloadsTimeComesFirstWhateverArrives) {
  updater::StallRule rule(30s, updater::kStallMinBytes, t(0));
  rule.end_by(t(45));
  rule.arrived(t(20), 5000);
  EXPECT_EQ(rule.deadline(), t(45));
  rule.end_by(t(100));
  EXPECT_EQ(rule.deadline(), t(50));
}

TEST(StallWatchdog, ActsWhenTheTimeGivenIsUpDespiteProgress) {
  std::atomic<int> calls{0};
  updater::StallWatchdog watchdog(10s, [&] { ++calls; });
  watchdog.end_within(50ms);
  for (int i = 0; i < 5; ++i) watchdog.arrived(updater::kStallMinBytes);
  ASSERT_TRUE(wait_until([&] { return calls > 0; }));
  EXPECT_TRUE(watchdog.fired());
}

}  // namespace
