// What the updater window's timer shows, computed from the hidden fields.
#pragma once

#include "shared/text.h"

namespace updater {

// N(text): the integer a text begins with (blanks and a sign allowed), 0 when none.
long long leading_integer(const vx::Text& text);
// "1.5 KB" for "1536": a floating-point division by 1024 in "%.13g".
vx::Text kilobytes_text(const vx::Text& bytes_text);
// "12 KB" for "12.35": the field already holds KB; only its integer part is shown.
vx::Text speed_field_text(const vx::Text& speed_text);

// Status line texts.
inline constexpr char kLineUpdating[] = "正在更新文件";
inline constexpr char kLineDownloaded[] = "更新文件完毕";
inline constexpr char kLineExtracting[] = "更新完毕解压";
inline constexpr char kLineExtracted[] = "解压完毕";
inline constexpr char kLineFailed[] = "更新失败";

}  // namespace updater
