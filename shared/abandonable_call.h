// A blocking call that its caller may leave behind. The caller's deadline is the caller's:
// the call runs on a thread of its own, and the caller waits only until it returns or the
// caller gives up, whatever the call blocks in (under Wine, a WinINet call that no time-out
// and no closed handle wakes). A call left behind runs to its end on its own; the state it
// shares with the caller goes with whichever of them ends last.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace vx {

template <class Result>
class AbandonableCall {
 public:
  // Starts `call` on a thread of its own; nothing started when no thread can be had
  // (started() is false then).
  explicit AbandonableCall(std::function<Result()> call) : state_(std::make_shared<State>()) {
    try {
      std::thread([state = state_, call = std::move(call)] {
        Result result = call();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->result = std::move(result);
        state->changed.notify_all();
      }).detach();
      started_ = true;
    } catch (const std::system_error&) {
    }
  }

  bool started() const { return started_; }

  // The call's result when it returns before `deadline`; nothing otherwise (it is left
  // behind). `give_up`, when given, is asked every `look` as well, and true leaves the call
  // behind at once.
  std::optional<Result> wait_until(std::chrono::steady_clock::time_point deadline,
                                   const std::function<bool()>& give_up = nullptr,
                                   std::chrono::milliseconds look = std::chrono::milliseconds(50)) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    while (started_ && !state_->result) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline || (give_up && give_up())) return std::nullopt;
      const auto next = give_up ? std::min(deadline, now + look) : deadline;
      state_->changed.wait_until(lock, next);
    }
    if (!state_->result) return std::nullopt;
    return std::move(state_->result);
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Result> result;
  };
  std::shared_ptr<State> state_;
  bool started_ = false;
};

}  // namespace vx
