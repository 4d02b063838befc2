// The suite's GBK texts and the system's UTF-16, converted through code page 936 whatever
// the system's ANSI code page is: a name the suite writes is the same file on every system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shared/text.h"

namespace vx::win {

inline constexpr unsigned kGbkCodePage = 936;

// The text read as code page 936 reads it.
std::wstring wide_from_gbk(std::string_view text);

// The text in GBK; nothing when a character has no GBK form.
std::optional<Text> gbk_from_wide(std::wstring_view text);

}  // namespace vx::win
