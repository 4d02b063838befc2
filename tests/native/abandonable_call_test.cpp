// A call its caller leaves behind: the caller's wait ends at its own deadline or when it gives
// up, whatever the call blocks in, and the call, released later, ends on its own.
#include "shared/abandonable_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A call that blocks until the test releases it, and says when it has ended.
struct Blocked {
  std::promise<void> release;
  std::shared_future<void> released{release.get_future().share()};
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
  std::function<int()> call() {
    return [released = released, ended = ended] {
      released.wait();
      *ended = true;
      return 7;
    };
  }
};

TEST(AbandonableCall, AReturnedCallGivesItsResult) {
  vx::AbandonableCall<int> call([] { return 42; });
  ASSERT_TRUE(call.started());
  EXPECT_EQ(call.wait_until(Clock::now() + std::chrono::seconds(60)), 42);
}

TEST(AbandonableCall, ABlockedCallIsLeftBehindAtTheDeadlineAndEndsOnItsOwn) {
  Blocked blocked;
  std::optional<int> result;
  {
    vx::AbandonableCall<int> call(blocked.call());
    const auto deadline = Clock::now() + milliseconds(100);
    result = call.wait_until(deadline);
    EXPECT_GE(Clock::now(), deadline) << "not before the deadline";
  }
  EXPECT_FALSE(result) << "nothing from a call left behind";
  blocked.release.set_value();
  for (int i = 0; i < 6000 && !*blocked.ended; ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_TRUE(*blocked.ended) << "released, the call left behind ends";
}

TEST(AbandonableCall, TheCallerGivesUpBeforeTheDeadline) {
  Blocked blocked;
  vx::AbandonableCall<int> call(blocked.call());
  std::atomic<int> asked{0};
  const auto result = call.wait_until(Clock::now() + std::chrono::hours(1), [&] { return ++asked >= 3; },
                                      milliseconds(1));
  EXPECT_FALSE(result);
  EXPECT_EQ(asked, 3) << "asked until it said so";
  blocked.release.set_value();
}

}  // namespace
