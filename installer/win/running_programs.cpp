/*
 * Finds the processes whose executable lies inside a folder. It walks every process ID, reads each
 * image path, and compares it with the folder in long form, ignoring case. ask_to_close takes that
 * result and posts WM_CLOSE only to the suite's main windows owned by those process IDs.
 */
#include "installer/win/running_programs.h"

#include <psapi.h>

#include <algorithm>
#include <string>

#include "shared/win/handle.h"
#include "shared/win/wide.h"

namespace installer::win {

namespace {

// The suite's main windows, by class: the viewer's, the updater's, the shutdown timer's.
constexpr const char* kSuiteWindowClasses[] = {"VexoraMainWindow", "VexoraUpdaterWindow", "VexoraScheduleWindow"};
// The buffer stops doubling once it holds this many IDs.
constexpr DWORD kMostProcesses = 65536;

// Falls back to the given path when GetLongPathNameW fails or needs more room than the buffer has
// (a length at or above the size).
std::wstring long_form(const std::wstring& path) {
  std::wstring longer(32768, L'\0');
  const DWORD length = GetLongPathNameW(path.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
  return length > 0 && length < longer.size() ? longer.substr(0, length) : path;
}

bool starts_with_folder(const std::wstring& image, const std::wstring& folder) {
  return image.size() > folder.size() &&
         CompareStringOrdinal(image.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                              static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// EnumProcesses reports no more IDs than fit, so a full buffer may mean there are more. The buffer
// grows 1024, 2048 and so on until a call leaves room. On failure the result is empty, so nothing
// counts as running.
std::vector<DWORD> process_ids() {
  std::vector<DWORD> ids(1024);
  for (;;) {
    DWORD bytes = 0;
    if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return {};
    if (bytes < ids.size() * sizeof(DWORD) || ids.size() >= kMostProcesses) {
      ids.resize(bytes / sizeof(DWORD));
      return ids;
    }
    ids.resize(ids.size() * 2);
  }
}

}  // namespace

std::vector<RunningProgram> programs_running_from(const vx::Text& folder) {
  std::wstring prefix = long_form(vx::win::wide_from_gbk(folder));
  if (prefix.empty() || prefix.back() != L'\\') prefix += L'\\';
  std::vector<RunningProgram> programs;
  for (const DWORD id : process_ids()) {
    // This process is skipped because the uninstaller itself runs from the folder.
    if (id == GetCurrentProcessId()) continue;
    const vx::win::KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    // Processes that cannot be opened, for example because access is denied, are skipped and do
    // not count as running.
    if (!process) continue;
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) continue;
    image.resize(length);
    image = long_form(image);
    if (!starts_with_folder(image, prefix)) continue;
    const std::optional<vx::Text> name = vx::win::gbk_from_wide(image.substr(prefix.size()));
    // A path that does not convert to GBK is listed as "?" so the process still counts.
    programs.push_back({id, name ? *name : vx::Text("?")});
  }
  return programs;
}

void ask_to_close(const std::vector<RunningProgram>& programs) {
  for (const char* window_class : kSuiteWindowClasses) {
    for (HWND window = FindWindowExA(nullptr, nullptr, window_class, nullptr); window != nullptr;
         window = FindWindowExA(nullptr, window, window_class, nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      const bool ours = std::any_of(programs.begin(), programs.end(),
                                    [owner](const RunningProgram& program) { return program.process_id == owner; });
      if (ours) PostMessageA(window, WM_CLOSE, 0, 0);
    }
  }
}

}  // namespace installer::win
