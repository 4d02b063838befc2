#include "shared/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace vx {

Text text_from_bytes(const Bytes& bytes) {
  auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return Text(bytes.begin(), end);
}

std::size_t whole_characters(std::string_view text, std::size_t bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t length = is_gbk_lead_byte(static_cast<unsigned char>(text[end])) && end + 1 < text.size() ? 2 : 1;
    if (end + length > bytes) break;
    end += length;
  }
  return end;
}

Text cut_at_character(std::string_view text, std::size_t bytes) {
  return Text(text.substr(0, whole_characters(text, bytes)));
}

Text capped_text(const Bytes& answer, std::size_t cap) { return cut_at_character(text_from_bytes(answer), cap); }

// std::to_chars rather than snprintf: the updater writes several numbers per 512-byte
// chunk, and the C library's formatting is slow (under Wine above all). The results are the
// same as "%d" and "%.13g" in the C locale.
Text int_text(long long value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Text(buffer, result.ptr);
}

Text float_text(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
  return Text(buffer, result.ptr);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_digits(std::string_view text, std::size_t i) {
  while (i < text.size() && is_digit(text[i])) ++i;
  return i;
}

// What a number beyond a double's range reads as (std::from_chars leaves it to the caller):
// infinity when it is too large, 0 when too small. Which of the two it is follows from the
// place of its first significant digit, above or below the units, and not from the sign of
// its exponent alone: "1" followed by 400 zeros and "e-50" is too large.
double beyond_range(std::string_view number) {
  const std::size_t exponent_at = std::min(number.find_first_of("eE"), number.size());
  const std::string_view mantissa = number.substr(0, exponent_at);
  const std::int64_t point = static_cast<std::int64_t>(std::min(mantissa.find('.'), mantissa.size()));
  const std::int64_t first = static_cast<std::int64_t>(mantissa.find_first_of("123456789"));
  std::int64_t place = first < point ? point - first - 1 : point - first;
  if (exponent_at < number.size()) {
    std::size_t i = exponent_at + 1;
    const bool negative = number[i] == '-';
    if (!is_digit(number[i])) ++i;
    // Capped far beyond any place a text can hold, so that the sum cannot overflow.
    std::int64_t exponent = 0;
    for (; i < number.size(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (number[i] - '0'), 1000000000000);
    place += negative ? -exponent : exponent;
  }
  return place >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

double leading_number(std::string_view text) {
  // The extent of the number is found by hand: strtod's result depends on the C locale's
  // decimal point, and hexadecimal or "inf"/"nan" forms are not numbers to a user. The extent
  // then goes to std::from_chars, which gives the double nearest the number; adding the
  // digits up one by one gathers rounding errors ("0.3" read as 0.30000000000000004).
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  const std::size_t begin = i;  // from_chars takes no '+', so the sign is applied below
  const std::size_t point = skip_digits(text, begin);
  i = point < text.size() && text[point] == '.' ? skip_digits(text, point + 1) : point;
  if (point == begin && i <= point + 1) return 0;  // no digit before or after the point
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && is_digit(text[j])) i = skip_digits(text, j);
  }

  const std::string_view number = text.substr(begin, i - begin);
  double value = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec == std::errc::result_out_of_range)
    value = beyond_range(number);
  return negative ? -value : value;
}

}  // namespace vx
