// What an installation registers for its user: the uninstall entry, the shortcuts, and the
// viewer's browser-emulation setting.
#pragma once

#include "installation/win/installation_entry.h"
#include "shared/text.h"

namespace installer::win {

// The entry is this folder's: its InstallLocation names the folder (compared as the file
// system compares names, in long form), or there is no entry.
bool entry_is_for(const vx::Text& folder);

// Makes the user's shortcuts to the installation in `folder`: the viewer and the shutdown
// timer on the desktop and in the Start menu's folder of the suite, with the uninstaller
// there too; each starts in the folder.
void create_shortcuts(const vx::Text& folder);

// Removes the user's shortcuts to the suite, the viewer's browser-emulation value and the
// uninstall entry.
void remove_registration();

// Writes the entry's EstimatedSize: what the record of files in `folder` lists, with the
// uninstaller and the record, in KB rounded up.
void write_estimated_size(const vx::Text& folder);

}  // namespace installer::win
