/*
 * Manages what an installation registers for the current user under HKEY_CURRENT_USER: it checks
 * whether the uninstall entry belongs to a folder and writes the entry's size. It also creates and
 * deletes the desktop and Start menu shortcuts through the shell-link COM object, and deletes the
 * browser-emulation value. Text arrives as GBK and is widened at each system call.
 */
#include "installer/win/registration.h"

#include <windows.h>
// After windows.h, which they need.
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include "installer/owned_files.h"
#include "shared/win/folders.h"
#include "shared/win/wide.h"
#include "installation/file_record.h"
#include "installation/file_system.h"

namespace installer::win {

namespace {

// remove_registration deletes only the value named after the viewer's image under this key, and
// leaves the key's other values alone.
constexpr char kBrowserEmulationKey[] =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
// The Start menu folder of the suite and the shortcuts, each to a program of the folder.
constexpr char kMenuFolder[] = "Vexora网视";
// name is the .lnk file in the destination folder, and program is the file name inside the
// installation folder that the shortcut starts.
struct Shortcut {
  const char* name;
  const char* program;
};
// remove_registration walks these same two tables, so the shortcuts it deletes are exactly the
// ones create_shortcuts makes. Only the menu list holds the uninstaller.
constexpr Shortcut kMenuShortcuts[] = {
    {"Vexora网视.lnk", "vexora.exe"}, {"定时关机.lnk", "powoff.exe"}, {"卸载Vexora网视.lnk", "uninst.exe"}};
constexpr Shortcut kDesktopShortcuts[] = {{"Vexora网视.lnk", "vexora.exe"}, {"定时关机.lnk", "powoff.exe"}};
// The record is read in pieces of this size, so its length need not be known beforehand.
constexpr std::size_t kReadPiece = 65536;

std::wstring wide(const vx::Text& text) { return vx::win::wide_from_gbk(text); }

// Gives an empty path when the shell cannot supply the folder.
std::wstring special_folder(int id) {
  wchar_t path[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : L"";
}

std::wstring menu_folder() { return special_folder(CSIDL_PROGRAMS) + L"\\" + wide(kMenuFolder); }

// A missing entry, a missing value or a value that is not a string all give an empty result.
std::wstring install_location() {
  wchar_t value[32768] = {};
  // The size is in bytes, and holding back one character keeps a terminating zero in the buffer.
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, wide(installation::win::kUninstallKey).c_str(), L"InstallLocation",
                   RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

// Does nothing when the link object cannot be made, and gives no report if Save fails. COM must
// already be initialised on the thread, which create_shortcuts does.
void create_shortcut(const std::wstring& at, const std::wstring& folder, const char* program) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return;
  }
  link->SetPath((folder + L"\\" + wide(program)).c_str());
  link->SetWorkingDirectory(folder.c_str());
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    file->Save(at.c_str(), TRUE);
    file->Release();
  }
  link->Release();
}

}  // namespace

// A missing InstallLocation counts as this folder's, so an absent entry never blocks. Both paths
// are made full and long, so a short-name form and a long form of the same folder compare equal,
// ignoring case.
bool entry_is_for(const vx::Text& folder) {
  const std::wstring location = install_location();
  if (location.empty()) return true;
  const std::wstring a = vx::win::full_long_path(location), b = vx::win::full_long_path(wide(folder));
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

void create_shortcuts(const vx::Text& folder) {
  // CoUninitialize is called only after a successful init, including S_FALSE. If the thread
  // already uses another apartment model, the shortcuts are still attempted.
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  const std::wstring target = wide(folder), menu = menu_folder(), desktop = special_folder(CSIDL_DESKTOPDIRECTORY);
  // This fails harmlessly when the menu folder already exists.
  CreateDirectoryW(menu.c_str(), nullptr);
  for (const Shortcut& shortcut : kMenuShortcuts) create_shortcut(menu + L"\\" + wide(shortcut.name), target, shortcut.program);
  for (const Shortcut& shortcut : kDesktopShortcuts) {
    create_shortcut(desktop + L"\\" + wide(shortcut.name), target, shortcut.program);
  }
  if (com) CoUninitialize();
}

// The menu folder is removed only if it is empty once its three shortcuts are gone, so any other
// files there keep it in place.
void remove_registration() {
  const std::wstring menu = menu_folder();
  for (const Shortcut& shortcut : kMenuShortcuts) DeleteFileW((menu + L"\\" + wide(shortcut.name)).c_str());
  RemoveDirectoryW(menu.c_str());
  const std::wstring desktop = special_folder(CSIDL_DESKTOPDIRECTORY);
  for (const Shortcut& shortcut : kDesktopShortcuts) DeleteFileW((desktop + L"\\" + wide(shortcut.name)).c_str());
  RegDeleteKeyValueA(HKEY_CURRENT_USER, kBrowserEmulationKey, "vexora.exe");
  RegDeleteKeyA(HKEY_CURRENT_USER, installation::win::kUninstallKey);
}

// A missing or unreadable record leaves only the two appended names to be counted.
void write_estimated_size(const vx::Text& folder) {
  installation::FileSystem& fs = installation::platform_file_system();
  const vx::Text root = folder + "\\";
  vx::Text record;
  if (std::unique_ptr<installation::InputFile> file = fs.open_for_reading(root + installation::kFilesRecordName)) {
    vx::Text piece(kReadPiece, '\0');
    for (std::size_t got; (got = file->read(piece.data(), piece.size())) > 0;) record.append(piece.data(), got);
  }
  // The uninstaller and the record once, whether the record lists them or not.
  record += vx::Text("\r\n") + kUninstallerName + "\r\n" + installation::kFilesRecordName + "\r\n";
  unsigned long long bytes = 0;
  for (const vx::Text& name : recorded_files(record, '\\')) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Names that do not exist, or that are folders, add nothing. The two 32-bit halves are joined
    // into one 64-bit size.
    if (GetFileAttributesExW(wide(root + name).c_str(), GetFileExInfoStandard, &data) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      bytes += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
  }
  // The byte count is rounded up to whole KB: 1025 bytes gives (1025+1023)/1024 = 2, and 0 bytes
  // gives 0.
  const DWORD kilobytes = static_cast<DWORD>((bytes + 1023) / 1024);
  RegSetKeyValueA(HKEY_CURRENT_USER, installation::win::kUninstallKey, "EstimatedSize", REG_DWORD, &kilobytes,
                  sizeof kilobytes);
}

}  // namespace installer::win
