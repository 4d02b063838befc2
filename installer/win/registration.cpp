#include "installer/win/registration.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <string>

#include "installer/owned_files.h"
#include "shared/win/folders.h"
#include "shared/win/wide.h"
#include "shared/windows_names.h"
#include "updater/file_record.h"
#include "updater/file_system.h"

namespace installer::win {

namespace {

constexpr char kBrowserEmulationKey[] =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
// The Start menu folder and the shortcuts, as the installer makes them.
constexpr char kMenuFolder[] = "Vexora网视";
constexpr const char* kMenuShortcuts[] = {"Vexora网视.lnk", "定时关机.lnk", "卸载Vexora网视.lnk"};
constexpr const char* kDesktopShortcuts[] = {"Vexora网视.lnk", "定时关机.lnk"};
constexpr std::size_t kReadPiece = 65536;

std::wstring wide(const vx::Text& text) { return vx::win::wide_from_gbk(text); }

std::wstring special_folder(int id) {
  wchar_t path[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : L"";
}

std::wstring install_location() {
  wchar_t value[32768] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, wide(kUninstallKey).c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

}  // namespace

bool entry_is_for(const vx::Text& folder) {
  const std::wstring location = install_location();
  if (location.empty()) return true;
  const std::wstring a = vx::win::full_long_path(location), b = vx::win::full_long_path(wide(folder));
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

void remove_registration() {
  const std::wstring menu = special_folder(CSIDL_PROGRAMS) + L"\\" + wide(kMenuFolder);
  for (const char* shortcut : kMenuShortcuts) DeleteFileW((menu + L"\\" + wide(shortcut)).c_str());
  RemoveDirectoryW(menu.c_str());
  const std::wstring desktop = special_folder(CSIDL_DESKTOPDIRECTORY);
  for (const char* shortcut : kDesktopShortcuts) DeleteFileW((desktop + L"\\" + wide(shortcut)).c_str());
  RegDeleteKeyValueA(HKEY_CURRENT_USER, kBrowserEmulationKey, "vexora.exe");
  RegDeleteKeyA(HKEY_CURRENT_USER, kUninstallKey);
}

void write_estimated_size(const vx::Text& folder) {
  updater::FileSystem& fs = updater::platform_file_system();
  const vx::Text root = folder + "\\";
  vx::Text record;
  if (std::unique_ptr<updater::InputFile> file = fs.open_for_reading(root + updater::kFilesRecordName)) {
    vx::Text piece(kReadPiece, '\0');
    for (std::size_t got; (got = file->read(piece.data(), piece.size())) > 0;) record.append(piece.data(), got);
  }
  // The uninstaller and the record once, whether the record lists them or not.
  record += vx::Text("\r\n") + kUninstallerName + "\r\n" + updater::kFilesRecordName + "\r\n";
  const std::vector<vx::Text> names = recorded_files(record, '\\');
  unsigned long long bytes = 0;
  for (const vx::Text& name : names) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(wide(root + name).c_str(), GetFileExInfoStandard, &data) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      bytes += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
  }
  const DWORD kilobytes = static_cast<DWORD>((bytes + 1023) / 1024);
  RegSetKeyValueA(HKEY_CURRENT_USER, kUninstallKey, "EstimatedSize", REG_DWORD, &kilobytes, sizeof kilobytes);
}

}  // namespace installer::win
