#include "shared/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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
}  // namespace

double leading_number(std::string_view text) {
  // Parsed by hand rather than with strtod: the result must not depend on the C locale's
  // decimal point, and hexadecimal or "inf"/"nan" forms are not numbers to a user.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  double value = 0;
  bool any_digit = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    any_digit = true;
  }
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && is_digit(text[i]); ++i, scale /= 10) {
      value += (text[i] - '0') * scale;
      any_digit = true;
    }
  }
  if (!any_digit) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool exp_negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exp_negative = text[j++] == '-';
    if (j < text.size() && is_digit(text[j])) {
      int exponent = 0;
      for (; j < text.size() && is_digit(text[j]); ++j) exponent = std::min(exponent * 10 + (text[j] - '0'), 9999);
      value *= std::pow(10.0, exp_negative ? -exponent : exponent);
    }
  }
  return negative ? -value : value;
}

}  // namespace vx
