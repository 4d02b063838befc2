// The programs that run from an installation folder, found by the image path of every
// running process: whatever their names (a set-aside "update.exe.vxold" too) and however
// their files may be opened.
#pragma once

#include <windows.h>

#include <vector>

#include "shared/text.h"

namespace installer::win {

struct RunningProgram {
  DWORD process_id = 0;
  vx::Text name;  // the image's path below the folder
};

// The processes, but this one, whose image lies inside `folder` (compared as the file
// system compares names, with the folder's long form).
std::vector<RunningProgram> programs_running_from(const vx::Text& folder);

// Asks the suite's windows of those processes to close, as a user would (WM_CLOSE to the
// viewer's, the updater's and the shutdown timer's main windows); others are left alone.
void ask_to_close(const std::vector<RunningProgram>& programs);

}  // namespace installer::win
