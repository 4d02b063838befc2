/*
 * Turns the hidden fields' texts into the numbers the window's timer shows.
 */
#include "updater/updater_display.h"

namespace updater {

long long leading_integer(const vx::Text& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits past 10^18 are skipped, so the value cannot overflow. Example: "  -42abc" gives -42.
    if (value < 1000000000000000000LL) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

vx::Text kilobytes_text(const vx::Text& bytes_text) {
  // Example: "1536" gives 1536 / 1024 = 1.5, shown as "1.5 KB".
  return vx::float_text(static_cast<double>(leading_integer(bytes_text)) / 1024) + " KB";
}

vx::Text speed_field_text(const vx::Text& speed_text) { return vx::int_text(leading_integer(speed_text)) + " KB"; }

}  // namespace updater
