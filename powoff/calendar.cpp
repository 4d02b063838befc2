/*
 * Provides date helpers. It parses typed date-times, made of digits joined by ASCII or
 * Chinese-character separators, into a DateTime; invalid text gives kEarliestDate. It converts
 * between calendar dates and signed counts of days or seconds from 0000-01-01, and gives weekdays
 * and two-digit text.
 */
#include "powoff/calendar.h"

#include <cstring>

namespace powoff {

Text decimal_text(int value) { return vx::int_text(value); }

// A zero is put in front and the last two characters are kept: 7 gives "07", 12 gives "12" and 123
// gives "23".
Text two_digit_text(int value) {
  Text text(1, '0');
  text += decimal_text(value);
  return text.substr(text.size() - 2);
}

// The last two bytes of the box text are dropped, and the leading number is read and clamped to
// ±2e9 so the int cast stays in range. For example, "3012" gives 30.
int box_number(const Text& box_text) {
  Text rest = box_text.size() >= 2 ? box_text.substr(0, box_text.size() - 2) : Text();
  double number = vx::leading_number(rest);
  if (number > 2e9) return 2000000000;
  if (number < -2e9) return -2000000000;
  return static_cast<int>(number);
}

namespace {

// 1900 is not a leap year; 2000 is.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Reads up to max_digits decimal digits at pos; a missing number reads as 0.
int read_digits(const Text& text, std::size_t& pos, int max_digits) {
  // Capping the count of digits lets text without separators split correctly: "20240105" reads as
  // 2024, then 01, then 05.
  int value = 0;
  for (int n = 0; n < max_digits && pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++n, ++pos)
    value = value * 10 + (text[pos] - '0');
  return value;
}

// Skips one separator at pos when one of the given ASCII characters or the given
// two-byte GBK word stands there.
void skip_separator(const Text& text, std::size_t& pos, const char* ascii, const char* word) {
  // The check for '\0' is needed because strchr would match the terminator. An empty set matches
  // no ASCII character.
  if (pos < text.size() && text[pos] != '\0' && std::strchr(ascii, text[pos]) != nullptr) {
    ++pos;
    return;
  }
  if (word != nullptr && text.compare(pos, std::strlen(word), word) == 0) pos += std::strlen(word);
}

}  // namespace

int days_in_month(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Returning 0 out of range makes the day check in text_to_date fail for such years and months.
  if (year < 100 || year > 9999 || month < 1 || month > 12) return 0;
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

DateTime text_to_date(const Text& text) {
  DateTime d;
  std::size_t pos = 0;
  d.year = read_digits(text, pos, 4);
  skip_separator(text, pos, "-./:", "年");
  d.month = read_digits(text, pos, 2);
  skip_separator(text, pos, "-./:", "月");
  d.day = read_digits(text, pos, 2);
  skip_separator(text, pos, " -./:", "日");
  d.hour = read_digits(text, pos, 2);
  skip_separator(text, pos, "-./:", "时");
  d.minute = read_digits(text, pos, 2);
  skip_separator(text, pos, "-./:", "分");
  d.second = read_digits(text, pos, 2);
  skip_separator(text, pos, "", "秒");

  // The whole text must be consumed. Missing fields read as 0, so "2024-3-5" is valid and gives
  // 00:00:00.
  bool valid = pos == text.size() && d.year >= 100 && d.year <= 9999 && d.month >= 1 && d.month <= 12 &&
               d.day >= 1 && d.day <= days_in_month(d.year, d.month) && d.hour <= 23 && d.minute <= 59 &&
               d.second <= 59;
  return valid ? d : kEarliestDate;
}

namespace {

// Days since 1 March of year 0 shifted to days since 0000-01-01 (H. Hinnant's civil
// algorithm), valid for every year the suite meets.
std::int64_t days_from_civil(int y, int m, int d) {
  // The year is counted from March, so January 2024 falls in year 2023 and a leap day ends the
  // year.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = static_cast<int>(y - era * 400);
  // Counts days from 1 March: 1 March gives 0, and 29 February gives (153*11+2)/5 + 28 = 365.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe + 60;  // 0000-03-01 is day 60 of year 0 (a leap year)
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  // Removes the 60-day shift so the day count starts at 0000-03-01.
  z -= 60;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = static_cast<int>(z - era * 146097);
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yoe + era * 400) + (m <= 2);
}

}  // namespace

int weekday_index(const DateTime& date) {
  // 0000-01-01 of the proleptic Gregorian calendar was a Saturday.
  std::int64_t days = days_from_civil(date.year, date.month, date.day);
  // Day 0 gives 6, so Saturday is 6 and Sunday is 0. The second mod keeps dates before day 0
  // within 0..6.
  return static_cast<int>(((days + 6) % 7 + 7) % 7);
}

std::int64_t to_serial_seconds(const DateTime& t) {
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

DateTime from_serial_seconds(std::int64_t seconds) {
  // Division rounds down for negative seconds: -1 gives day -1 and rest 86399, which is 23:59:59
  // of the day before.
  std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int rest = static_cast<int>(seconds - days * 86400);
  DateTime t;
  civil_from_days(days, t.year, t.month, t.day);
  t.hour = rest / 3600;
  t.minute = rest / 60 % 60;
  t.second = rest % 60;
  return t;
}

}  // namespace powoff
