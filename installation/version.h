// The version of a release, as the signed comment of its archive names it and as the
// installation records what it installed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace installation {

// The longest version text: four parts of five digits and three dots.
inline constexpr std::size_t kVersionTextMaxBytes = 23;

// A version as a Windows version resource holds it: four numbers, compared part by part,
// the parts a text leaves out being 0 ("5.6" is 5.6.0.0).
using Version = std::array<std::uint16_t, 4>;

// "5.6" as a Version; nothing unless the text is one to four parts of one to five decimal
// digits each, at most 65535, joined by single dots.
std::optional<Version> parse_version(std::string_view text);

}  // namespace installation
