#include "shared/win/run_directory.h"

#include <windows.h>

#include "shared/paths.h"

namespace vx::win {

Text run_directory() {
  char path[MAX_PATH * 2] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return run_directory_from_module_path(Text(path, length));
}

void remove_set_aside_programs(const Text& run_directory) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((run_directory + "\\*" + kSetAsideSuffix).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const Text path = run_directory + "\\" + found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace vx::win
