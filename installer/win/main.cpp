// uninst.exe: the installation's own program. Named by the uninstall entry, it takes the
// installation in its folder away; run by the installer from its temporary folder with
// /install=<folder>, it puts the installer's files in place. Either way it changes nothing
// while a program of the folder runs or another installer or uninstaller works on it, and its
// exit code says what happened:
//   0 done, 1 cancelled by the user, 2 a program still runs, 3 a file could not be put in
//   place or taken away (nothing changed), 4 another installation was busy with the folder,
//   5 the record of the installation's files is damaged (nothing changed), 6 the uninstall
//   is decided and a file could not be deleted (a program started since the check): that
//   file, the entry and the uninstaller stay, and the next run of this program, or of any
//   program of the folder, finishes the uninstall.
// /S: silent (no question, no message; running programs are asked to close). /owner=<window>:
// the installer's wizard, whose messages these are.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installer/owned_files.h"
#include "installer/put_in_place.h"
#include "installer/uninstall.h"
#include "installer/win/running_programs.h"
#include "shared/version.h"
#include "shared/win/handle.h"
#include "shared/win/install_lock.h"
#include "shared/win/wide.h"
#include "installation/file_system.h"
#include "installation/removal.h"
#include "installation/version.h"
#include "installation/win/registration.h"

namespace {

enum ExitCode : int {
  kDone = 0,
  kCancelled = 1,
  kRunning = 2,
  kFailed = 3,
  kBusy = 4,
  kDamagedRecord = 5,
  kUnfinished = 6
};

// How long a run waits for another installation of the folder to end, and a silent run for
// the programs it asked to close.
constexpr DWORD kLockWaitMs = 10000;
constexpr DWORD kClosePatienceMs = 10000;
constexpr DWORD kClosePollMs = 250;

// The suite's own temporary folder: the running uninstaller is moved here when it has taken
// the installation away, and the next run removes it.
constexpr char kParkingFolder[] = "VexoraUninstall";
// Where it goes when the installation is on another volume than the temporary folder (a
// move cannot cross volumes): a hidden folder beside the installation folder, which the
// user's next logon removes (RunOnce).
constexpr char kBesideParkingFolder[] = "VexoraUninstall.vxparked";
constexpr wchar_t kRunOnceKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

constexpr char kProduct[] = "Vexora网视";

struct Options {
  bool silent = false;
  bool install = false;
  vx::Text folder;  // the installation folder
  HWND owner = nullptr;
};

struct Run {
  Options options;
  vx::Text title;   // of the messages: "Vexora网视 <version> 安装" or "... 卸载"
  vx::Text action;  // "安装" or "卸载"

  void tell(const vx::Text& text, UINT icon) const {
    if (!options.silent) {
      MessageBoxW(options.owner, vx::win::wide_from_gbk(text).c_str(), vx::win::wide_from_gbk(title).c_str(), MB_OK | icon);
    }
  }
};

std::wstring parking_folder() {
  wchar_t temporary[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temporary);
  return std::wstring(temporary) + vx::win::wide_from_gbk(kParkingFolder);
}

vx::Text gbk_or_empty(const std::wstring& text) { return vx::win::gbk_from_wide(text).value_or(vx::Text()); }

std::wstring own_path() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

std::wstring folder_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }
std::wstring file_name_of(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

Options parse_options() {
  Options options;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; i < count; ++i) {
    const std::wstring argument = arguments[i];
    if (argument == L"/S") {
      options.silent = true;
    } else if (argument.rfind(L"/install=", 0) == 0) {
      options.install = true;
      options.folder = gbk_or_empty(argument.substr(9));
    } else if (argument.rfind(L"/owner=", 0) == 0) {
      options.owner = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoll(argument.c_str() + 7, nullptr, 10)));
    }
  }
  LocalFree(arguments);
  if (!options.install) options.folder = gbk_or_empty(folder_of(own_path()));
  return options;
}

// How the user knows a running program of the folder.
vx::Text known_as(const vx::Text& name) {
  if (name == "vexora.exe") return vx::Text(kProduct) + "（vexora.exe）";
  if (name == "update.exe") return "更新程序（update.exe）";
  if (name == "powoff.exe") return "定时关机（powoff.exe）";
  return name;
}

// One line a program, the suite's in its own order, each once.
vx::Text running_list(const vx::Text& folder) {
  std::vector<vx::Text> names;
  for (const auto& program : installer::win::programs_running_from(folder)) names.push_back(program.name);
  const auto rank = [](const vx::Text& name) {
    const char* order[] = {"vexora.exe", "update.exe", "powoff.exe"};
    return static_cast<int>(std::find(std::begin(order), std::end(order), name) - std::begin(order));
  };
  std::sort(names.begin(), names.end(),
            [&](const vx::Text& a, const vx::Text& b) { return rank(a) != rank(b) ? rank(a) < rank(b) : a < b; });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  vx::Text lines;
  for (const vx::Text& name : names) lines += known_as(name) + "\r\n";
  return lines;
}

// kDone when no program of the folder runs (any more). Silent: the suite's windows are asked
// to close and given kClosePatienceMs. Interactive: the user closes them and retries, or
// cancels.
int wait_until_nothing_runs(const Run& run) {
  vx::Text running = running_list(run.options.folder);
  if (running.empty()) return kDone;
  if (run.options.silent) {
    installer::win::ask_to_close(installer::win::programs_running_from(run.options.folder));
    for (DWORD waited = 0; !running.empty() && waited < kClosePatienceMs; waited += kClosePollMs) {
      Sleep(kClosePollMs);
      running = running_list(run.options.folder);
    }
    return running.empty() ? kDone : kRunning;
  }
  while (!running.empty()) {
    const vx::Text question = "以下程序正在运行：\r\n\r\n" + running + "\r\n请先关闭这些程序，再点“重试”。\r\n点“取消”则退出" +
                              run.action + "，不做任何改动。";
    if (MessageBoxW(run.options.owner, vx::win::wide_from_gbk(question).c_str(), vx::win::wide_from_gbk(run.title).c_str(),
                    MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
      return kCancelled;
    }
    running = running_list(run.options.folder);
  }
  return kDone;
}

// Earlier uninstallers, moved out of the folders they took away: every run of this program
// removes them (one still running stays).
void remove_parked_uninstallers(const std::wstring& parking) {
  WIN32_FIND_DATAW found;
  const vx::win::FindHandle search(FindFirstFileW((parking + L"\\*").c_str(), &found));
  if (!search) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((parking + L"\\" + found.cFileName).c_str());
  } while (FindNextFileW(search.get(), &found));
}

int install(const Run& run) {
  const std::wstring stage = folder_of(own_path());
  std::vector<vx::Text> names;
  for (const char* shipped : installer::kShippedFiles) names.push_back(shipped);
  names.push_back(installer::kUninstallerName);
  vx::Text failed;
  // The entry and the shortcuts go in with the files, in one transaction.
  installation::win::UserRegistration registration;
  const bool placed = installer::put_in_place(installation::platform_file_system(), registration, gbk_or_empty(stage),
                                              names, run.options.folder, *installation::parse_version(VEXORA_VERSION),
                                              failed);
  if (!placed) {
    run.tell("无法写入文件：\r\n" + run.options.folder + "\\" + failed + "\r\n\r\n安装未完成，已恢复原有文件，没有做任何改动。",
             MB_ICONSTOP);
    return kFailed;
  }
  return kDone;
}

// The parked uninstaller beside the installation goes at the user's next logon: the
// folder it was in is gone by then, and no later run of this program knows where it was.
void remove_at_next_logon(const std::wstring& parked, const std::wstring& parking, const std::wstring& name) {
  const std::wstring command = L"cmd.exe /c del /f /q \"" + parked + L"\" & rd \"" + parking + L"\"";
  RegSetKeyValueW(HKEY_CURRENT_USER, kRunOnceKey, name.c_str(), REG_SZ, command.c_str(),
                  static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
}

int uninstall(const Run& run) {
  const std::wstring own_name = L"uninst-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(GetTickCount());
  const std::wstring parking = parking_folder();
  CreateDirectoryW(parking.c_str(), nullptr);
  const std::wstring folder = vx::win::wide_from_gbk(run.options.folder);
  const std::wstring beside = folder_of(folder) + L"\\" + vx::win::wide_from_gbk(kBesideParkingFolder);
  CreateDirectoryW(beside.c_str(), nullptr);
  SetFileAttributesW(beside.c_str(), FILE_ATTRIBUTE_HIDDEN);
  const std::vector<vx::Text> parkings = {gbk_or_empty(parking + L"\\" + own_name + L".exe"),
                                          gbk_or_empty(beside + L"\\" + own_name + L".exe")};
  installation::win::UserRegistration registration;
  const installer::Uninstall result = installer::uninstall(installation::platform_file_system(), registration,
                                                           run.options.folder, gbk_or_empty(file_name_of(own_path())),
                                                           parkings);
  const installation::Removal& removal = result.removal;
  using Outcome = installation::Removal::Outcome;
  if (removal.outcome == Outcome::kDone && removal.parked == parkings[1]) {
    remove_at_next_logon(vx::win::wide_from_gbk(removal.parked), beside, own_name);
  } else {
    RemoveDirectoryW(beside.c_str());  // only when empty: another run's copy may wait there
  }
  if (result.record_damaged) {
    run.tell("安装记录文件已损坏：\r\n" + run.options.folder + "\\" + removal.failed +
                 "\r\n\r\n无法确定要删除哪些文件，卸载未进行，所有文件保持不变。请重新安装后再卸载。",
             MB_ICONSTOP);
    return kDamagedRecord;
  }
  if (removal.outcome == Outcome::kUnchanged) {
    run.tell("无法删除文件：\r\n" + run.options.folder + "\\" + removal.failed +
                 "\r\n\r\n卸载未完成，所有文件保持不变。请关闭使用该文件的程序后重新卸载。",
             MB_ICONSTOP);
    return kFailed;
  }
  if (removal.outcome == Outcome::kUnfinished) {
    run.tell("无法删除文件：\r\n" + run.options.folder + "\\" + removal.failed +
                 "\r\n\r\n该文件正在使用，卸载尚未完成。请关闭使用该文件的程序后再次运行卸载程序，将删除剩余的文件。",
             MB_ICONSTOP);
    return kUnfinished;
  }
  run.tell(vx::Text(kProduct) + " 已成功地从您的计算机移除。", MB_ICONINFORMATION);
  return kDone;
}

int run_program() {
  // Started from inside the folder (the user opened uninst.exe there), this process would
  // keep it as its current folder, and the folder could not go.
  wchar_t temporary[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH + 1, temporary)) SetCurrentDirectoryW(temporary);
  Run run;
  run.options = parse_options();
  run.action = run.options.install ? "安装" : "卸载";
  run.title = vx::Text(kProduct) + " " + VEXORA_VERSION + " " + run.action;
  if (run.options.folder.empty()) {
    run.tell("无法识别安装文件夹。", MB_ICONSTOP);
    return kFailed;
  }
  remove_parked_uninstallers(parking_folder());
  if (!run.options.install && !run.options.silent &&
      MessageBoxW(run.options.owner, vx::win::wide_from_gbk("确实要完全移除 " + vx::Text(kProduct) + " 及其所有组件吗？").c_str(),
                  vx::win::wide_from_gbk(run.title).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return kCancelled;
  }
  const vx::win::InstallLock lock(run.options.folder, kLockWaitMs);
  if (!lock.owned()) {
    run.tell("另一个安装或卸载程序正在处理该文件夹，请稍后再试。", MB_ICONSTOP);
    return kBusy;
  }
  const int nothing_runs = wait_until_nothing_runs(run);
  if (nothing_runs != kDone) return nothing_runs;
  return run.options.install ? install(run) : uninstall(run);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return run_program(); }
