// Ends what makes no progress: a thread of its own calls a given action once when a period
// passes without a sign of progress. Portable; the WinINet transport uses it to close a
// request that a server keeps waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace updater {

// How long a request may make no progress before it is ended.
inline constexpr std::chrono::milliseconds kStallTimeout{30000};

class StallWatchdog {
 public:
  // Starts watching at once. `on_stall` runs at most once, on the watchdog's thread.
  StallWatchdog(std::chrono::milliseconds period, std::function<void()> on_stall);
  // Stops watching; waits for `on_stall` when it is running, never calls it afterwards.
  ~StallWatchdog();
  StallWatchdog(const StallWatchdog&) = delete;
  StallWatchdog& operator=(const StallWatchdog&) = delete;

  // Progress was made: the period starts again.
  void progress();
  // Whether `on_stall` has been called (or is being called).
  bool fired();

 private:
  void watch();

  const std::chrono::milliseconds period_;
  const std::function<void()> on_stall_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::chrono::steady_clock::time_point last_progress_;
  bool stopping_ = false;
  bool fired_ = false;
  std::thread thread_;  // last: started once everything it reads is set
};

}  // namespace updater
