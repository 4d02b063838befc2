// Ends what makes too little progress: a thread of its own calls a given action once when a
// period passes in which less than a little data arrived, or when the time the whole
// transfer may take is up. Portable; the WinINet transport uses it to close a request that a
// server keeps waiting or feeds a byte at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace updater {

// A request is ended when, for this long, less than kStallMinBytes of its body arrived (and
// no step of it was made): a server that sends nothing, or one byte every 20 s, is a stall.
inline constexpr std::chrono::milliseconds kStallTimeout{30000};
inline constexpr std::size_t kStallMinBytes = 1024;

// The rule, apart from the thread and the clock (its tests give it the times): the period
// starts again when a step of the request is made (it was sent, its headers arrived) and
// once kStallMinBytes of its body have arrived since the period began. Whatever happens, the
// deadline is never later than the end given by end_by.
class StallRule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  StallRule(std::chrono::milliseconds period, std::size_t min_bytes, TimePoint start)
      : period_(period), min_bytes_(min_bytes), period_start_(start) {}
  void step(TimePoint now);
  void arrived(TimePoint now, std::size_t bytes);
  void end_by(TimePoint end);
  // When the action is due if nothing more happens.
  TimePoint deadline() const;

 private:
  std::chrono::milliseconds period_;
  std::size_t min_bytes_;
  TimePoint period_start_;
  std::size_t bytes_in_period_ = 0;
  TimePoint end_ = TimePoint::max();
};

class StallWatchdog {
 public:
  // Starts watching at once, by StallRule with kStallMinBytes. `on_stall` runs at most
  // once, on the watchdog's thread.
  StallWatchdog(std::chrono::milliseconds period, std::function<void()> on_stall);
  // Stops watching; waits for `on_stall` when it is running, never calls it afterwards.
  ~StallWatchdog();
  StallWatchdog(const StallWatchdog&) = delete;
  StallWatchdog& operator=(const StallWatchdog&) = delete;

  // A step of the request was made: the period starts again.
  void progress();
  // `bytes` of the body arrived.
  void arrived(std::size_t bytes);
  // The request ends no later than `left` from now.
  void end_within(std::chrono::milliseconds left);
  // Whether `on_stall` has been called (or is being called).
  bool fired();

 private:
  void watch();

  const std::function<void()> on_stall_;
  std::mutex mutex_;
  std::condition_variable wake_;
  StallRule rule_;
  bool stopping_ = false;
  bool fired_ = false;
  std::thread thread_;  // last: started once everything it reads is set
};

}  // namespace updater
