// Taking an installation away as one transaction: decided on the disk before the first file
// goes, finished by the next run after a kill, never reported done with a file left.
#pragma once

#include <vector>

#include "shared/text.h"
#include "installation/file_system.h"
#include "installation/registration.h"

namespace installation {

// The uninstall's journal, in the folder: the names it takes away, closed by a record that
// says it is decided. Only a decided journal is ever on the disk under this name.
inline constexpr char kRemovalJournalName[] = "uninstall.vxjournal";

struct Removal {
  enum class Outcome {
    kDone,        // every owned file, the entry, the shortcuts and the folder (when empty) are gone
    kUnchanged,   // a file could not be taken (in use, denied): nothing changed
    kUnfinished,  // decided, and a file could not be deleted (a program started since the
                  // check): it stays, with the entry and the journal, for the next run
  };
  Outcome outcome = Outcome::kUnchanged;
  vx::Text failed;  // the file (relative) that could not be taken or deleted, when not done
  vx::Text parked;  // done: where the running uninstaller went (a parking place)
};

// A decided uninstall of `folder` waits to be finished: a run was killed, or a file was in
// use. Every program of the suite hands its start over to the uninstaller then.
bool removal_under_way(FileSystem& fs, const vx::Text& folder);

// A journal of an uninstall killed while it was written (never decided, so nothing had
// changed) goes: the installation is whole. Part of every program's start.
void discard_undecided_removal(FileSystem& fs, const vx::Text& folder);

// Takes away the files `owned` (relative, parts joined by the separator; the journal and
// the record of files last among them) of the installation in `folder`, and its entry and
// shortcuts, and nothing else: a user's own files stay, and so do the folders that hold
// them. A decided uninstall under way is finished instead, by the names its journal holds.
//
// Steps: every owned file is checked to be one the process could delete (opened for
// deletion, shared with nobody); one that is not leaves everything unchanged. The journal is
// written and stored on the disk (decided). Every owned file is deleted, one at a time, in
// place: no rename, no folder that gathers them, so the time grows with the count. One that
// cannot be deleted stays, with the journal and the entry (kUnfinished). Then the entry and
// the shortcuts go, the running uninstaller `own_file` (relative; empty when it runs from
// elsewhere) moves to the first of `parkings` that takes it (free paths outside the folder:
// a move cannot cross volumes, so one is on the folder's own), the journal goes, and the
// folders left empty. A kill at any step leaves the installation whole (before the journal
// is decided) or an uninstall that the next run finishes.
//
// A name whose path passes through a link (a junction, a symbolic link) is never followed:
// it is left alone.
Removal remove_installation(FileSystem& fs, Registration& registration, const vx::Text& folder,
                            const std::vector<vx::Text>& owned, const vx::Text& own_file,
                            const std::vector<vx::Text>& parkings);

}  // namespace installation
