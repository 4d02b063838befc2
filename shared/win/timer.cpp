#include "shared/win/timer.h"

namespace vx::win {

void Timer::set_period(int milliseconds) {
  period_ = milliseconds > 0 ? milliseconds : 0;
  if (period_ > 0)
    SetTimer(owner_, id_, static_cast<UINT>(period_), nullptr);  // same id: replaces a running one
  else
    KillTimer(owner_, id_);
}

}  // namespace vx::win
