#include "updater/stall_watchdog.h"

#include <utility>

namespace updater {

StallWatchdog::StallWatchdog(std::chrono::milliseconds period, std::function<void()> on_stall)
    : period_(period), on_stall_(std::move(on_stall)), last_progress_(std::chrono::steady_clock::now()),
      thread_(&StallWatchdog::watch, this) {}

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
  last_progress_ = std::chrono::steady_clock::now();
}

bool StallWatchdog::fired() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fired_;
}

void StallWatchdog::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const auto deadline = last_progress_ + period_;
    if (std::chrono::steady_clock::now() >= deadline) {
      fired_ = true;
      // Without the lock: the action may block on what it ends, and progress() must not
      // wait for it.
      lock.unlock();
      on_stall_();
      return;
    }
    wake_.wait_until(lock, deadline);
  }
}

}  // namespace updater
