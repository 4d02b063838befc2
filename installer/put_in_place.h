// The installer's files put in place as an update's are: all or nothing, across a killed
// process too.
#pragma once

#include <vector>

#include "shared/text.h"
#include "installation/file_system.h"
#include "installation/registration.h"
#include "installation/version.h"

namespace installer {

// Puts the files `names` (relative, parts joined by the separator) from source_dir into
// target_dir, through the installation's transaction (installation::Installation): journaled, each
// file staged complete beside its destination and checked, then swapped in, the record of
// files gaining the names. An installation a killed process left half done in target_dir is
// finished or undone first. True when every file is in; on false the folder is as it was
// (a folder made for it goes again) and `failed` names the file (relative) that could not be
// written or replaced. A killed run is finished or undone by the next start of a program of
// the suite, or by the next run of this. The folder's version file names `release` afterwards,
// and `registration` records it (the entry, the shortcuts) in the same transaction, once the
// files are in. An uninstall of the folder a killed run left is finished first.
bool put_in_place(installation::FileSystem& fs, installation::Registration& registration, const vx::Text& source_dir,
                  const std::vector<vx::Text>& names, const vx::Text& target_dir, const installation::Version& release,
                  vx::Text& failed);

}  // namespace installer
