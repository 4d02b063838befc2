// Paths as the suite builds them: by plain concatenation, never normalised.
#pragma once

#include "shared/text.h"

namespace vx {

// A program that an update could not replace while it ran keeps its old file under its
// name with this suffix ("update.exe.vxold"; "update.exe.vxold1" and so on when that name is
// taken by a file no update set aside) until the next start of the suite removes it.
inline constexpr char kSetAsideSuffix[] = ".vxold";

// The folder of a module path: cut before its last backslash, without a trailing separator
// ("C:" for a program at a drive's root). A path without a backslash is kept whole.
Text run_directory_from_module_path(const Text& module_path);

// The file name of a module path: what follows its last backslash, the whole path when it
// has none.
Text module_file_name(const Text& module_path);

// The path with "\" appended when it does not already end in one.
Text with_trailing_backslash(const Text& path);

}  // namespace vx
