/*
 * Turns both clock readings into serial seconds so that tick can count the seconds between two
 * ticks and turn each one back into a DateTime for is_due. is_due compares texts only, building
 * the same date form that the three date box texts join into.
 */
#include "powoff/trigger.h"

#include <algorithm>

namespace powoff {

namespace {
Text date_text(const DateTime& t) {
  return decimal_text(t.year) + "年" + decimal_text(t.month) + "月" + decimal_text(t.day) + "日";
}
}  // namespace

Text clock_text(const DateTime& now) {
  return date_text(now) + " " + two_digit_text(now.hour) + ":" + two_digit_text(now.minute) + ":" +
         two_digit_text(now.second);
}

bool is_due(const ScheduleTexts& boxes, const DateTime& moment) {
  return boxes.year + boxes.month + boxes.day == date_text(moment) && boxes.hour == two_digit_text(moment.hour) &&
         boxes.minute == two_digit_text(moment.minute) && boxes.second == two_digit_text(moment.second);
}

// Minus one makes the first tick at the start second examine that second, since the gap is then 1.
Trigger::Trigger(const DateTime& start) : last_examined_(to_serial_seconds(start) - 1) {}

void Trigger::on_armed(const DateTime& now) {
  last_examined_ = std::max(last_examined_, to_serial_seconds(now) - 1);
}

bool Trigger::tick(const DateTime& now, bool armed, const ScheduleTexts& boxes) {
  if (spent_) return false;
  const std::int64_t present = to_serial_seconds(now);
  const std::int64_t gap = present - last_examined_;
  // Example: last examined 100 and present 103 give gap 3, so seconds 101 to 103 are checked; a
  // gap of 0, below 0 or above 5 checks only 103.
  const std::int64_t first = gap >= 1 && gap <= kCatchUpSeconds ? last_examined_ + 1 : present;
  // This is updated before the armed check, so ticks while disarmed keep it current and arming
  // later replays no old seconds.
  last_examined_ = present;
  if (!armed) return false;
  for (std::int64_t second = first; second <= present; ++second) {
    if (is_due(boxes, from_serial_seconds(second))) {
      spent_ = true;
      return true;
    }
  }
  return false;
}

}  // namespace powoff
