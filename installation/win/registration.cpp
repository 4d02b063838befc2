/*
 * Writes and removes the user's registration of an installation: values under the uninstall key in
 * HKEY_CURRENT_USER, Start menu and desktop shortcuts, and, on removal, the viewer's
 * browser-emulation value. record with `install` writes every value and the shortcuts; without it,
 * only the shown version changes, through show_installed_version. remove acts only when
 * entry_is_for finds the entry to be this folder's, so another copy's registration is left alone.
 * Paths are GBK text, widened through wide_from_gbk before each wide API call.
 */
#include "installation/win/registration.h"

#include <windows.h>
// After windows.h, which they need.
#include <shlobj.h>
#include <wrl/client.h>
#include <shobjidl.h>

#include <memory>
#include <string>

#include "shared/win/wide.h"
#include "installation/file_record.h"
#include "installation/file_system.h"
#include "installation/journal_format.h"
#include "installation/win/installation_entry.h"

namespace installation::win {

namespace {

constexpr char kBrowserEmulationKey[] =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
// The Start menu folder of the suite and the shortcuts, each to a program of the folder.
constexpr char kMenuFolder[] = "Vexora网视";
struct Shortcut {
  const char* name;
  const char* program;
};
constexpr Shortcut kMenuShortcuts[] = {
    {"Vexora网视.lnk", "vexora.exe"}, {"定时关机.lnk", "powoff.exe"}, {"卸载Vexora网视.lnk", "uninst.exe"}};
constexpr Shortcut kDesktopShortcuts[] = {{"Vexora网视.lnk", "vexora.exe"}, {"定时关机.lnk", "powoff.exe"}};
constexpr char kProduct[] = "Vexora网视";
constexpr char kPublisher[] = "Vexora";
// The uninstaller in the installation folder, which the entry names.
constexpr char kUninstaller[] = "uninst.exe";

std::wstring wide(const vx::Text& text) { return vx::win::wide_from_gbk(text); }

std::wstring special_folder(int id) {
  wchar_t path[MAX_PATH] = {};
  // The buffer is MAX_PATH long, as SHGetFolderPathW expects of it.
  return SUCCEEDED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : L"";
}

std::wstring menu_folder() { return special_folder(CSIDL_PROGRAMS) + L"\\" + wide(kMenuFolder); }

void create_shortcut(const std::wstring& at, const std::wstring& folder, const char* program) {
  Microsoft::WRL::ComPtr<IShellLinkW> link;
  // A shortcut whose COM object cannot be made is skipped; no shortcut failure reaches the caller.
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(link.GetAddressOf())))) {
    return;
  }
  link->SetPath((folder + L"\\" + wide(program)).c_str());
  link->SetWorkingDirectory(folder.c_str());
  Microsoft::WRL::ComPtr<IPersistFile> file;
  // TRUE makes the saved .lnk the object's current file.
  if (SUCCEEDED(link.As(&file))) file->Save(at.c_str(), TRUE);
}

// The shortcuts to the programs of `folder`, each starting in it.
void create_shortcuts(const vx::Text& folder) {
  // CoUninitialize is called only when this call succeeded (including S_FALSE), so a thread
  // already in another apartment model, where the call fails, is left as it was.
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  const std::wstring target = wide(folder), menu = menu_folder(), desktop = special_folder(CSIDL_DESKTOPDIRECTORY);
  // The Start menu folder must exist before its shortcuts are saved; when it already exists, this
  // call fails and changes nothing.
  CreateDirectoryW(menu.c_str(), nullptr);
  for (const Shortcut& shortcut : kMenuShortcuts) create_shortcut(menu + L"\\" + wide(shortcut.name), target, shortcut.program);
  for (const Shortcut& shortcut : kDesktopShortcuts) {
    create_shortcut(desktop + L"\\" + wide(shortcut.name), target, shortcut.program);
  }
  if (com) CoUninitialize();
}

// What the record of files in `folder` lists, with the uninstaller and the record, each once,
// in KB rounded up.
DWORD estimated_kilobytes(const vx::Text& folder) {
  const vx::Text root = folder + "\\";
  vx::Text record;
  read_whole(platform_file_system(), root + kFilesRecordName, record);
  // The uninstaller and the record itself are added as lines of their own so they count toward the
  // size; the leading CRLF ends a last line that lacked one.
  record += vx::Text("\r\n") + kUninstaller + "\r\n" + kFilesRecordName + "\r\n";
  unsigned long long bytes = 0;
  for (const vx::Text& name : recorded_files(record, '\\')) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(wide(root + name).c_str(), GetFileExInfoStandard, &data) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // The two 32-bit halves form the 64-bit size; for example, a high of 1 and a low of 0 is 4
      // GiB.
      bytes += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
  }
  // Rounded up: 1 byte gives 1 KB, 1024 bytes give 1, 1025 give 2, and an empty total gives 0.
  return static_cast<DWORD>((bytes + 1023) / 1024);
}

void set_text(const char* name, const vx::Text& value) {
  const std::wstring text = wide(value);
  // The byte count includes the terminating null of the REG_SZ text.
  RegSetKeyValueW(HKEY_CURRENT_USER, wide(kUninstallKey).c_str(), wide(name).c_str(), REG_SZ, text.c_str(),
                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void set_number(const char* name, DWORD value) {
  RegSetKeyValueA(HKEY_CURRENT_USER, kUninstallKey, name, REG_DWORD, &value, sizeof value);
}

}  // namespace

void UserRegistration::record(const vx::Text& folder, const Version& release, bool install) {
  if (!install) {
    // An update changes only the version shown, and only when the entry's InstallLocation is this
    // folder.
    show_installed_version(folder, release);
    return;
  }
  set_text("DisplayName", kProduct);
  set_text("DisplayVersion", version_text(release));
  set_text("Publisher", kPublisher);
  set_text("DisplayIcon", folder + "\\vexora.exe");
  set_text("InstallLocation", folder);
  set_text("UninstallString", "\"" + folder + "\\" + kUninstaller + "\"");
  set_text("QuietUninstallString", "\"" + folder + "\\" + kUninstaller + "\" /S");
  set_number("NoModify", 1);
  set_number("NoRepair", 1);
  set_number("EstimatedSize", estimated_kilobytes(folder));
  create_shortcuts(folder);
}

void UserRegistration::remove(const vx::Text& folder) {
  if (!entry_is_for(folder)) return;
  const std::wstring menu = menu_folder();
  // The menu folder goes only once it is empty; RemoveDirectoryW fails on a folder that still
  // holds other files.
  for (const Shortcut& shortcut : kMenuShortcuts) DeleteFileW((menu + L"\\" + wide(shortcut.name)).c_str());
  RemoveDirectoryW(menu.c_str());
  const std::wstring desktop = special_folder(CSIDL_DESKTOPDIRECTORY);
  for (const Shortcut& shortcut : kDesktopShortcuts) DeleteFileW((desktop + L"\\" + wide(shortcut.name)).c_str());
  RegDeleteKeyValueA(HKEY_CURRENT_USER, kBrowserEmulationKey, "vexora.exe");
  // RegDeleteKeyA removes the key with its values, but not a key that has subkeys.
  RegDeleteKeyA(HKEY_CURRENT_USER, kUninstallKey);
}

}  // namespace installation::win
