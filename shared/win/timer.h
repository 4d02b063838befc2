// The timer control: a window timer on its owner window, identifier 1000 unless the window
// holds more than one.
#pragma once

#include <windows.h>

namespace vx::win {

class Timer {
 public:
  static constexpr UINT_PTR kId = 1000;

  explicit Timer(HWND owner, UINT_PTR id = kId) : owner_(owner), id_(id) {}
  ~Timer() { set_period(0); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // A period above 0 starts the timer (setting it again restarts it); 0 or less stops it.
  void set_period(int milliseconds);
  int period() const { return period_; }
  UINT_PTR id() const { return id_; }

 private:
  HWND owner_;
  UINT_PTR id_;
  int period_ = 0;
};

}  // namespace vx::win
