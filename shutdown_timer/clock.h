// The local clock, as the schedule window reads it.
#pragma once

#include "shutdown_timer/calendar.h"

namespace powoff {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime now() = 0;
};

}  // namespace powoff
