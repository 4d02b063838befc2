/*
 * Each conversion calls Windows twice: first to measure the result, then to write it into a buffer
 * of exactly that size; empty input returns at once.
 */
#include "shared/win/wide.h"

#include <windows.h>

namespace vx::win {

std::wstring wide_from_gbk(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(kGbkCodePage, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(kGbkCodePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::optional<Text> gbk_from_wide(std::wstring_view text) {
  if (text.empty()) return Text();
  const int size = static_cast<int>(text.size());
  BOOL lossy = FALSE;
  const int length = WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0, nullptr, &lossy);
  // With best-fit mapping off, the lossy flag reports any character replaced by the default one,
  // so the text is refused rather than changed.
  if (length <= 0 || lossy) return std::nullopt;
  Text gbk(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, text.data(), size, gbk.data(), length, nullptr, &lossy);
  return gbk;
}

}  // namespace vx::win
