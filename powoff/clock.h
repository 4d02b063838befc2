// The local clock, as the schedule window reads it.
#pragma once

#include "powoff/calendar.h"

namespace powoff {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime now() = 0;
};

}  // namespace powoff
