/*
 * Runs a stall timer for one transfer on its own thread. StallRule keeps the arithmetic: each step
 * or each kStallMinBytes of body restarts the period, and an optional end caps the deadline.
 * StallWatchdog wraps it in one mutex and lets the transfer thread report progress. The watcher
 * thread sleeps until the deadline, rechecks it, and fires on_stall once.
 */
#include "updater/stall_watchdog.h"

#include <algorithm>
#include <utility>

namespace updater {

void StallRule::step(TimePoint now) {
  period_start_ = now;
  bytes_in_period_ = 0;
}

// The counter resets to zero, so surplus bytes are dropped: with a minimum of 1024, arrivals of
// 600 and then 500 restart the period and leave 0.
void StallRule::arrived(TimePoint now, std::size_t bytes) {
  bytes_in_period_ += bytes;
  if (bytes_in_period_ >= min_bytes_) step(now);
}

void StallRule::end_by(TimePoint end) { end_ = end; }

// With no end given, end_ is TimePoint::max(), so the period alone decides.
StallRule::TimePoint StallRule::deadline() const { return std::min(period_start_ + period_, end_); }

StallWatchdog::StallWatchdog(std::chrono::milliseconds period, std::function<void()> on_stall)
    : on_stall_(std::move(on_stall)),
      rule_(period, kStallMinBytes, std::chrono::steady_clock::now()),
      thread_(&StallWatchdog::watch, this) {}

// stopping_ is set under the lock, so the watcher cannot miss it between its check and its wait.
// join waits out an on_stall_ that is running.
StallWatchdog::~StallWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void StallWatchdog::progress() {
  std::lock_guard<std::mutex> lock(mutex_);
  rule_.step(std::chrono::steady_clock::now());
}

void StallWatchdog::arrived(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  rule_.arrived(std::chrono::steady_clock::now(), bytes);
}

void StallWatchdog::end_within(std::chrono::milliseconds left) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rule_.end_by(std::chrono::steady_clock::now() + left);
  }
  wake_.notify_one();  // an earlier end than the one it waits for
}

bool StallWatchdog::fired() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fired_;
}

void StallWatchdog::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const auto deadline = rule_.deadline();
    if (std::chrono::steady_clock::now() >= deadline) {
      fired_ = true;
      // Without the lock: the action may block on what it ends, and progress() must not
      // wait for it.
      lock.unlock();
      on_stall_();
      return;
    }
    // progress() and arrived() do not notify, so the thread wakes at the old deadline, recomputes
    // it and waits again.
    wake_.wait_until(lock, deadline);
  }
}

}  // namespace updater
