// The updater's archive extraction: every entry of a ZIP archive (stored or deflated, no
// passwords) into a target folder, in central-directory order, with progress events.
#pragma once

#include <functional>

#include <optional>

#include "shared/text.h"
#include "installation/file_system.h"
#include "installation/registration.h"
#include "installation/version.h"

namespace updater {

// Results of extract_archive.
inline constexpr int kExtractBadArgument = -1;  // an argument was empty, or no file at the archive path
inline constexpr int kExtractFailed = 0;
inline constexpr int kExtractDone = 1;

// Extracts every entry of the ZIP archive into target_dir. progress(percent) is raised on the calling thread.
//
// Entry names are paths byte for byte (GBK), "/" inside the archive, below target_dir. The
// target folder is created with its missing levels. A directory entry creates its folder
// with the missing levels; a file entry needs its folder to exist already (made by an earlier
// directory entry, or there before). After entry i of n, progress(trunc(i / n * 100)); at the
// end one final progress(100), also when the extraction stops early (not for an empty
// argument).
//
// kExtractFailed when the target cannot be created, the archive does not start with a local
// header signature in 32 readable bytes or cannot be opened, or any entry is refused or
// cannot be installed. The whole central directory is read before anything is written, and
// the archive refused, before any progress but the final one, when an entry's name is refused
// as Windows reads it (entry_destination in installation/entry_names.h: nothing is ever written outside
// target_dir), two entries land on one place or a file on a folder (EntryPlaces), an entry is
// a symbolic link or has another method than stored and deflate, or the central directory
// does not end exactly where the end record's count says. The update is then installed all
// or nothing (see Installation in installation/transaction.h): every file is written beside its destination
// and checked (size, CRC-32) before any installed file is touched, then all are swapped in;
// when one cannot be (damaged data, a name the system refuses, a folder in the way, a missing
// folder, a file in use, a full disk) the target is left exactly as it was. A destination
// that cannot be deleted but can be renamed (a running program on Windows) stays set aside
// as "<name>.vxold" until the next start. Existing read-only, hidden or system files are
// replaced; every file written is left ordinary (writable). Times come from the entry's DOS
// fields without time-zone conversion, replaced by its extended-timestamp times. With
// `release`, the version the publisher signed into the archive, the folder's version file
// names it afterwards (installed with the files, see Installation::set_release), and so does
// the installation's entry when `registration` is given (Installation::register_with). With
// `viewer_check`, the viewer the archive carries (kViewerName), staged, is given to it before
// anything is swapped in, and its false refuses the archive (nothing changed): update.exe
// checks that the program inside is the release the signature names.
inline constexpr char kViewerName[] = "vexora.exe";
using ViewerCheck = std::function<bool(const vx::Text& staged_viewer)>;
int extract_archive(const vx::Text& archive_path, const vx::Text& target_dir, const std::function<void(int)>& progress,
                    const std::optional<installation::Version>& release = std::nullopt,
                    installation::Registration* registration = nullptr, const ViewerCheck& viewer_check = nullptr);

// The same over a given file system (tests use one that fails on purpose).
int extract_archive(installation::FileSystem& fs, const vx::Text& archive_path, const vx::Text& target_dir,
                    const std::function<void(int)>& progress,
                    const std::optional<installation::Version>& release = std::nullopt,
                    installation::Registration* registration = nullptr, const ViewerCheck& viewer_check = nullptr);

// Progress after entry i of n: trunc(i / n * 100) computed in double precision.
int progress_percent(unsigned long long i, unsigned long long n);

}  // namespace updater
