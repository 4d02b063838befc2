// The timer control: a window timer with identifier 1000 on its owner window.
#pragma once

#include <windows.h>

namespace vx::win {

class Timer {
 public:
  static constexpr UINT_PTR kId = 1000;

  explicit Timer(HWND owner) : owner_(owner) {}
  ~Timer() { set_period(0); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // A period above 0 starts the timer (setting it again restarts it); 0 or less stops it.
  void set_period(int milliseconds);
  int period() const { return period_; }

 private:
  HWND owner_;
  int period_ = 0;
};

}  // namespace vx::win
