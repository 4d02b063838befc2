// Taking an installation away, all or nothing.
#pragma once

#include <vector>

#include "shared/text.h"
#include "installation/file_system.h"

namespace installer {

struct Removal {
  bool done = false;
  vx::Text failed;              // the file (relative) that could not be moved, when not done
  bool record_damaged = false;  // not done: the record of files is not whole
  vx::Text parked;              // done: where the running uninstaller went (a parking place)
};

// Takes away what the installation in `folder` owns (owned_files: exactly the names the
// record lists, the set-aside files recorded, what the programs make, the uninstaller and
// the record), and nothing else: a user's own files stay, and so do the folders that hold
// them. First an installation a killed process left half done is finished or undone, as a
// program's start does. A record of files that is there and not whole (is_whole_record)
// stops the uninstall there, nothing taken away. Then every owned file is moved aside (into
// a new folder "uninstall.vxgone<n>" of the installation), and the running uninstaller,
// `own_file` (relative), to the first of `parkings` that takes it: free paths outside the
// folder, the first where a later run removes it, the others for a folder on another volume
// (a move cannot cross volumes). When one cannot be moved (in use, denied, no parking place
// on its volume) every file moved goes back and nothing has changed. Then the moved files
// are deleted, and the folders that held them go when empty, the installation folder too.
// A name whose path passes through a link (a junction) is never followed: it is left alone.
Removal remove_installation(installation::FileSystem& fs, const vx::Text& folder, const vx::Text& own_file,
                            const std::vector<vx::Text>& parkings);

}  // namespace installer
