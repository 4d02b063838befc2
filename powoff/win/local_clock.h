// The system's local time.
#pragma once

#include <windows.h>

#include "powoff/clock.h"

namespace powoff::win {

class LocalClock : public Clock {
 public:
  DateTime now() override {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
  }
};

}  // namespace powoff::win
