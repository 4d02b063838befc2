// What an installation registers for its user: the uninstall entry (under HKEY_CURRENT_USER),
// the shortcuts, and the viewer's browser-emulation setting.
#pragma once

#include "shared/text.h"
#include "installation/registration.h"
#include "installation/version.h"

namespace installation::win {

// The user's own registration.
//
// record with `install`: the entry with every value the Apps list and deployment tools read
// (the name, DisplayVersion, the publisher, the icon, InstallLocation, the uninstall
// commands, EstimatedSize: what the record of files lists, in KB rounded up) and the
// shortcuts: the viewer and the shutdown timer on the desktop and in the Start menu's folder
// of the suite, with the uninstaller there too, each starting in the folder. Without
// `install`: the entry's DisplayVersion, when the entry is this folder's.
//
// remove: when the entry is this folder's, the shortcuts, the browser-emulation value and
// the entry.
class UserRegistration : public Registration {
 public:
  void record(const vx::Text& folder, const Version& release, bool install) override;
  void remove(const vx::Text& folder) override;
};

}  // namespace installation::win
