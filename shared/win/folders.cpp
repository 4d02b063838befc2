/*
 * Turns a path into its full, long form, keeping the last form reached whenever a system call
 * fails or its answer does not fit.
 */
#include "shared/win/folders.h"

#include <windows.h>

#include <vector>

namespace vx::win {

namespace {
// The longest path the wide file functions take.
constexpr DWORD kLongestPath = 32768;
}  // namespace

std::wstring full_long_path(const std::wstring& path) {
  std::vector<wchar_t> buffer(kLongestPath);
  DWORD length = GetFullPathNameW(path.c_str(), kLongestPath, buffer.data(), nullptr);
  std::wstring result = length > 0 && length < kLongestPath ? std::wstring(buffer.data(), length) : path;
  length = GetLongPathNameW(result.c_str(), buffer.data(), kLongestPath);
  // A path that does not exist makes GetLongPathNameW fail, so it keeps its full form.
  if (length > 0 && length < kLongestPath) result.assign(buffer.data(), length);
  while (result.size() > 3 && (result.back() == L'\\' || result.back() == L'/')) result.pop_back();
  return result;
}

}  // namespace vx::win
