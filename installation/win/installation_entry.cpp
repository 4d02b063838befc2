/*
 * Tells an installation folder's state from the Windows side. It reads the product version of a
 * program's version resource, and probes whether a folder takes new files. It also reads the
 * uninstall entry under HKEY_CURRENT_USER, and writes to it only when its InstallLocation names
 * the folder in question. installed_release takes the recorded release from the version file and
 * falls back to the entry's DisplayVersion.
 */
#include "installation/win/installation_entry.h"

#include <windows.h>

#include <vector>

#include "shared/win/folders.h"
#include "shared/win/handle.h"
#include "shared/win/wide.h"

namespace installation::win {

namespace {

// The entry's InstallLocation, read as written (UTF-16), whatever the system's code page;
// empty when there is none.
std::wstring install_location(HKEY key) {
  // The last element is kept out of the size given, and the vector is zeroed, so a value stored
  // without its terminator still ends in one. A value too long for the buffer fails the query and
  // gives an empty location.
  std::vector<wchar_t> value(32768 + 1);
  DWORD type = 0, size = static_cast<DWORD>((value.size() - 1) * sizeof(wchar_t));
  if (RegQueryValueExW(key, L"InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return {};
  }
  return value.data();
}

// The location names `folder`, compared as the file system compares names, each in full and
// in its long form.
bool names_folder(const std::wstring& location, const vx::Text& folder) {
  const std::wstring full_a = vx::win::full_long_path(location);
  const std::wstring full_b = vx::win::full_long_path(vx::win::wide_from_gbk(folder));
  // A location that cannot be resolved never names a folder; the comparison ignores case.
  return !full_a.empty() && CompareStringOrdinal(full_a.c_str(), -1, full_b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

vx::Text string_value(HKEY key, const char* name) {
  char value[MAX_PATH] = {};
  // The same reserve of one char keeps the value terminated. A value of MAX_PATH bytes or more
  // fails and gives empty text, which parse_version then rejects.
  DWORD type = 0, size = sizeof value - 1;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return {};
  }
  return vx::Text(value);
}

// The ProductVersion text of the program's version resource, in its first language.
vx::Text product_version(const vx::Text& program) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(program.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(program.c_str(), 0, size, data.data())) return {};
  struct Translation {
    WORD language, code_page;
  }* translations = nullptr;
  UINT length = 0;
  // Only the first language and code page pair is used; a table too short to hold one gives no
  // version.
  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    return {};
  }
  char query[64] = {};
  // Each number takes four hex digits: language 0x0409 with code page 0x04b0 builds
  // "\StringFileInfo\040904b0\ProductVersion".
  wsprintfA(query, "\\StringFileInfo\\%04x%04x\\ProductVersion", translations->language, translations->code_page);
  char* version = nullptr;
  if (!VerQueryValueA(data.data(), query, reinterpret_cast<void**>(&version), &length) || length == 0) return {};
  return vx::Text(version);
}

}  // namespace

// Every failure above yields empty text, which parse_version turns into nothing.
std::optional<Version> installed_version(const vx::Text& program) { return parse_version(product_version(program)); }

bool folder_takes_new_files(const vx::Text& folder) {
  const vx::Text probe = folder + "\\update.vxprobe";
  // CREATE_NEW never opens an existing file. The delete-on-close flag removes the probe when the
  // handle is destroyed, so a successful probe leaves nothing behind.
  const vx::win::FileHandle file(CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                             nullptr));
  if (!file && GetLastError() == ERROR_FILE_EXISTS) {
    // Left by a system that went down before it could remove it: one that can be deleted
    // proves the folder writable as well.
    return DeleteFileA(probe.c_str()) != 0;
  }
  return file.valid();
}

bool entry_is_for(const vx::Text& folder) {
  HKEY key = nullptr;
  // With no entry, no other folder is claimed, so the folder counts as the entry's.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return true;
  const std::wstring location = install_location(key);
  RegCloseKey(key);
  // An entry without InstallLocation is taken as this folder's.
  return location.empty() || names_folder(location, folder);
}

void show_installed_version(const vx::Text& run_directory, const Version& release) {
  HKEY key = nullptr;
  // Failures here are ignored: the entry is a display only, and the version file holds the record.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  if (names_folder(install_location(key), run_directory)) {
    const std::string version = version_text(release);
    RegSetValueExA(key, "DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>(version.size() + 1));
  }
  RegCloseKey(key);
}

InstalledRelease installed_release(const vx::Text& run_directory) {
  InstalledRelease installed;
  installed.viewer = installed_version(run_directory + "\\vexora.exe");
  // The share flags let others read, rename or delete the version file while it is open here.
  const vx::win::FileHandle file(CreateFileW(vx::win::wide_from_gbk(run_directory + "\\" + kVersionFileName).c_str(),
                                             GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                             0, nullptr));
  if (file) {
    // One byte is read beyond the largest valid file, so a longer file shows a count above
    // kVersionFileMaxBytes and is rejected.
    char bytes[kVersionFileMaxBytes + 1] = {};
    DWORD got = 0;
    if (ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr) && got <= kVersionFileMaxBytes) {
      installed.recorded = recorded_version(std::string_view(bytes, got));
    }
  }
  // The entry's DisplayVersion is consulted only when the version file is missing, unreadable or
  // names no version.
  if (installed.recorded) return installed;
  // Made before there was a version file: the version the installer's entry shows.
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    if (names_folder(install_location(key), run_directory)) {
      installed.recorded = parse_version(string_value(key, "DisplayVersion"));
    }
    RegCloseKey(key);
  }
  return installed;
}

}  // namespace installation::win
