// Calendar arithmetic and the schedule window's text conversions. No user interface here.
#pragma once

#include <cstdint>

#include "shared/text.h"

namespace powoff {

using vx::Text;

// A local date and time of day, as the system clock reports it.
struct DateTime {
  int year = 100;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const DateTime& a, const DateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
  }
};

// The earliest date: what a text that is no date converts to (a Friday).
inline constexpr DateTime kEarliestDate{100, 1, 1, 0, 0, 0};

// "7" for 7: decimal, no zero fill.
Text decimal_text(int value);
// The last two characters of "0" + decimal text: "07" for 7, "23" for 23.
Text two_digit_text(int value);
// A year or month box text without its two-byte suffix ("年", "月"), read as a leading
// decimal number and truncated: "2013年" gives 2013, "12月" gives 12, "2013" gives 20.
int box_number(const Text& box_text);
// Days of the month; 0 unless 100 <= year <= 9999 and 1 <= month <= 12.
int days_in_month(int year, int month);
// Reads "2013年5月9日", "2013-5-9 8:05:03", "2013.05.09" and the like; a text that is no
// real date gives kEarliestDate.
DateTime text_to_date(const Text& text);
// Sunday 0 ... Saturday 6 (the item index in the weekday box).
int weekday_index(const DateTime& date);

// Seconds since 1 January of year 0 of the proleptic Gregorian calendar, and back; used to
// step through the seconds between two clock readings.
std::int64_t to_serial_seconds(const DateTime& time);
DateTime from_serial_seconds(std::int64_t seconds);

}  // namespace powoff
