// The updater window and its sequence: download, mirrored display, extraction, opening
// the viewer and the update log, closing.
#pragma once

#include <windows.h>

#include "shared/text.h"
#include "shared/win/gui_queue.h"

namespace updater::win {

enum ControlId {
  k透明标签5 = 101,
  k透明标签4,
  k透明标签3,
  k透明标签2,
  k透明标签1,
  k进度条1,
  k透明标签6,
  k文件大小,
  k透明标签8,
  k文件大小1,
  k透明标签9,
  k文件大小2,
  k外形框1,
  k外形框2,
  k分组框1,
  k分组框2,
  k标签1,
  k标签2,
  k标签3,
  k标签4,
  k标签5,
};

inline constexpr char kUpdaterTitle[] = "Zanthe更新";

struct UpdaterSettings {
  vx::Text host;
  int port;
  vx::Text run_directory;  // without a trailing separator
  vx::Text archive_path;   // the temporary folder + "\gx.zip"
};

// The archive's place in a folder: the folder, a separator when it lacks one, "gx.zip".
vx::Text archive_path_in(const vx::Text& folder);

// Creates and shows the window, which starts the download worker; its workers reach it through
// `queue`, which must outlive the window. Closing the window posts WM_QUIT. Null when the
// window cannot be created.
HWND open_updater_window(HINSTANCE instance, const vx::win::GuiQueue& queue, const UpdaterSettings& settings);

}  // namespace updater::win
