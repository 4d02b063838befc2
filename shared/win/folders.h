// Folder paths as the system names them.
#pragma once

#include <string>

namespace vx::win {

// The path in full (GetFullPathNameW) and in its long form while it exists
// (GetLongPathNameW), without closing separators (but a drive's root keeps its own): one
// form for every way of writing one folder's path, up to the case of its letters.
std::wstring full_long_path(const std::wstring& path);

}  // namespace vx::win
