// The schedule's clock: the clock line, the due check and the once-only trigger.
#pragma once

#include <cstdint>
#include <optional>

#include "shared/text.h"
#include "powoff/calendar.h"

namespace powoff {

// "2013年5月9日 08:05:03".
Text clock_text(const DateTime& now);

// The texts of the date and time boxes, exactly as they stand.
struct ScheduleTexts {
  Text year, month, day, hour, minute, second;
};

// True when the boxes name exactly this second: the date boxes concatenated equal
// "2013年5月9日" and the time boxes equal the two-digit hour, minute and second. Nothing is
// parsed, so typed variants such as "05月" or "8" never match.
bool is_due(const ScheduleTexts& boxes, const DateTime& moment);

// Decides, tick by tick, whether the armed schedule fires.
//
// Window timer ticks come a little later than their period, so now and then a whole second
// passes without a tick; each tick therefore examines every second since the previous one,
// up to kCatchUpSeconds back. A longer gap (the computer slept) or a clock set back examines
// only the present second, so a stale schedule never fires. Seconds before the arming
// second are never examined for an armed schedule, and it fires at most once.
class Trigger {
 public:
  static constexpr int kCatchUpSeconds = 5;

  // The window opened at this moment.
  explicit Trigger(const DateTime& start);
  // The schedule was armed at this moment: earlier seconds are behind it.
  void on_armed(const DateTime& now);
  // A tick at `now`; true when the action must be performed now. After that the trigger is
  // spent and never fires again.
  bool tick(const DateTime& now, bool armed, const ScheduleTexts& boxes);
  bool spent() const { return spent_; }

 private:
  std::int64_t last_examined_;
  bool spent_ = false;
};

}  // namespace powoff
