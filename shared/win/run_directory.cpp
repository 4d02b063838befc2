/*
 * Finds the running program's folder from its own module path, read in the ANSI code page.
 */
#include "shared/win/run_directory.h"

#include <windows.h>

#include "shared/paths.h"

namespace vx::win {

Text run_directory() {
  char path[MAX_PATH * 2] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return run_directory_from_module_path(Text(path, length));
}

}  // namespace vx::win
