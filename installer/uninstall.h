// Taking an installation away: the record of files judged, then the installation's removal
// transaction (installation/removal.h).
#pragma once

#include <vector>

#include "shared/text.h"
#include "installation/file_system.h"
#include "installation/registration.h"
#include "installation/removal.h"

namespace installer {

struct Uninstall {
  installation::Removal removal;
  bool record_damaged = false;  // the record of files is not whole: nothing changed
};

// Takes away what the installation in `folder` owns (owned_files: exactly the names the
// record lists, the set-aside files recorded, what the programs make, the uninstaller and
// the record), with its entry and shortcuts, and nothing else (installation::remove_installation,
// with `own_file`, the running uninstaller, and its `parkings`). First an installation a
// killed process left half done is finished or undone, as a program's start does; an
// uninstall under way is finished by its journal. A record of files that is there and not
// whole (is_whole_record) stops the uninstall there, nothing taken away.
Uninstall uninstall(installation::FileSystem& fs, installation::Registration& registration, const vx::Text& folder,
                    const vx::Text& own_file, const std::vector<vx::Text>& parkings);

}  // namespace installer
