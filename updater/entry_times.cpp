/*
 * Computes the times an archive entry's file receives. entry_times sets all three times from
 * dos_time_to_unix and then overwrites each one that extended_timestamp finds in the local extra
 * data. extended_timestamp walks the extra field's tag/size blocks. The unnamed helpers check
 * calendar validity and read little-endian integers.
 */
#include "updater/entry_times.h"

namespace updater {

namespace {

// Gregorian rule, so 2000 is a leap year and 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Needs month in 1..12; dos_time_to_unix checks the range before calling.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(int year, int month, int day) {
  // Counting years from March puts 29 February at a year's end. Example: 1970-01-01 becomes year
  // 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 4*146097+135080-719468 =
  // 0.
  year -= month <= 2;
  // Rounds toward negative infinity, so negative years land in the earlier era.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

std::uint16_t little_endian_16(const vx::Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::int32_t little_endian_signed_32(const vx::Bytes& bytes, std::size_t at) {
  const std::uint32_t value = static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                              static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                              static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  // A value with the top bit set becomes negative, a time before 1970.
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<std::int64_t> dos_time_to_unix(std::uint32_t dos_date_time) {
  const unsigned date = dos_date_time >> 16, time = dos_date_time & 0xFFFF;
  // Seven bits of years counted from 1980, so 1980..2107.
  const int year = 1980 + static_cast<int>(date >> 9);
  const int month = static_cast<int>((date >> 5) & 0x0F), day = static_cast<int>(date & 0x1F);
  const int hour = static_cast<int>(time >> 11), minute = static_cast<int>((time >> 5) & 0x3F);
  // Seconds are stored halved, so 0..62; 62 is refused below.
  const int second = static_cast<int>(time & 0x1F) * 2;
  // The same fields Windows refuses in DosDateTimeToFileTime, so both builds agree on which
  // entries keep the time of extraction.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // Example: date 0x0021, time 0 gives 1980-01-01, day 3652, 315532800 seconds.
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

installation::FileTimes extended_timestamp(const vx::Bytes& extra) {
  constexpr std::uint16_t kExtendedTimestamp = 0x5455;
  installation::FileTimes times;
  std::size_t at = 0;
  // Each block is a 2-byte tag, a 2-byte size, then that many data bytes.
  while (at + 4 <= extra.size()) {
    const std::uint16_t tag = little_endian_16(extra, at);
    const std::size_t size = little_endian_16(extra, at + 2);
    const std::size_t data = at + 4;
    // A block running past the field's end stops the walk.
    if (data + size > extra.size()) break;
    if (tag == kExtendedTimestamp && size >= 1) {
      const unsigned flags = extra[data];
      std::size_t field = data + 1;
      std::optional<std::int64_t>* const slots[] = {&times.modification, &times.access, &times.creation};
      for (unsigned bit = 0; bit < 3; ++bit) {
        if ((flags & (1u << bit)) == 0) continue;
        if (field + 4 > data + size) break;
        *slots[bit] = little_endian_signed_32(extra, field);
        field += 4;
      }
      // Only the first extended-timestamp block is read.
      break;
    }
    at = data + size;
  }
  return times;
}

installation::FileTimes entry_times(std::uint32_t dos_date_time, const vx::Bytes& local_extra) {
  installation::FileTimes times;
  // Invalid DOS fields leave all three empty unless the block supplies them.
  times.creation = times.access = times.modification = dos_time_to_unix(dos_date_time);
  const installation::FileTimes unix_times = extended_timestamp(local_extra);
  if (unix_times.creation) times.creation = unix_times.creation;
  if (unix_times.access) times.access = unix_times.access;
  if (unix_times.modification) times.modification = unix_times.modification;
  return times;
}

}  // namespace updater
