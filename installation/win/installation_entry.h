// The run directory as an installation: whether an update can be installed there at all, and
// the entry the installer made for it among the user's installed programs.
#pragma once

#include <optional>

#include "shared/text.h"
#include "installation/version.h"

namespace installation::win {

// The installer's entry, under HKEY_CURRENT_USER.
inline constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexora";

// A new file can be made in the folder: for a standard user, a folder under Program Files
// cannot take one, and nothing of an update could be installed there. The probe file goes
// with the handle, also when the process is killed.
bool folder_takes_new_files(const vx::Text& folder);

// The version of the viewer `program` as its version resource's ProductVersion text names it
// (the text the installer's entry shows), read as numbers; nothing when the program is
// missing or names no version that reads as one.
std::optional<Version> installed_version(const vx::Text& program);

// The entry is this folder's: its InstallLocation names the folder (compared as the file
// system compares names, in long form), or there is no entry.
bool entry_is_for(const vx::Text& folder);

// After an update to `release`: the installer's entry shows its version. Only an entry whose
// InstallLocation is this run directory is changed; a copy of the programs elsewhere leaves
// it alone.
void show_installed_version(const vx::Text& run_directory, const Version& release);

// What is installed in the run directory: the version file's release (for an installation
// made before there was one, the version this folder's entry shows) and the viewer's own
// version. A version file longer than kVersionFileMaxBytes names nothing.
inline constexpr unsigned kVersionFileMaxBytes = kVersionTextMaxBytes + 2;
InstalledRelease installed_release(const vx::Text& run_directory);

}  // namespace installation::win
