// Texts and bytes as the whole suite uses them.
//
// A text is a GBK byte string (code page 936): a Chinese character is two bytes, and every
// length, cut and comparison counts bytes. Comparisons are exact and case-sensitive; the
// suite never converts a text to another encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

using Text = std::string;
using Bytes = std::vector<std::uint8_t>;

// The bytes before the first zero byte, as a text (all of them when there is none).
Text text_from_bytes(const Bytes& bytes);

// A GBK lead byte: the first byte of a two-byte character.
inline bool is_gbk_lead_byte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
// A byte that can follow a lead byte as the second byte of a character.
inline bool is_gbk_trail_byte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// The text cut to at most `bytes` bytes, never inside a two-byte character.
Text cut_at_character(std::string_view text, std::size_t bytes);
// How many bytes of `text` cut_at_character keeps.
std::size_t whole_characters(std::string_view text, std::size_t bytes);

// The text of an answer read one byte past `cap` (so that a two-byte character the cap
// splits is seen whole, and left out): up to its first zero byte, at most `cap` bytes, never
// inside a character.
Text capped_text(const Bytes& answer, std::size_t cap);

// An integer in decimal, no zero fill, a minus sign when negative ("%d").
Text int_text(long long value);

// A floating-point value in general notation, up to 13 significant digits, no trailing
// zeros ("%.13g").
Text float_text(double value);

// The leading number of a text: optional blanks, an optional sign, digits with an optional
// fraction and exponent, read as the double nearest it (infinity or 0 beyond a double's
// range) in every locale. 0 when the text does not start with a number.
double leading_number(std::string_view text);

}  // namespace vx
