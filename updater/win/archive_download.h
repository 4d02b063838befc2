// The updater's download and the archive's check as update.exe takes them: the archive is
// fetched into a temporary file of the temporary folder; then, held so that nothing can change
// it before the extraction has read it, it is checked once, all its bytes read from the disk;
// only a checked archive replaces the stored one.
#pragma once

#include <cstdint>
#include <memory>

#include "installation/file_system.h"
#include "updater/archive_signature.h"
#include "updater/download.h"

namespace updater::win {

struct ArchiveDownload {
  bool complete = false;   // the data ended where the response said: `file` holds it
  Text file;               // the temporary file, the caller's when complete
  std::int64_t bytes = 0;  // received when the data ended
};

ArchiveDownload download_archive(const DownloadRequest& request, DownloadState& state, HttpTransport& transport,
                                 DownloadSinks& sinks);

// The downloaded file, held for reading (no one may write, rename or remove it meanwhile) when it
// is an archive the publisher signed as a release that may be installed over `installed`, which
// `release` then names; nothing otherwise (an archive from whoever stands between us and the
// site, an old release replayed), and then the file is removed and the stored archive is as it was.
std::unique_ptr<installation::InputFile> hold_downloaded_archive(const Text& file, const SignatureCheck& publisher,
                                                                 const installation::InstalledRelease& installed,
                                                                 Version& release);

// Ends the hold and makes the checked file the stored archive at `archive_path`; when that
// fails, the file is removed and the stored archive is as it was.
bool store_archive(std::unique_ptr<installation::InputFile> held, const Text& file, const Text& archive_path);

}  // namespace updater::win
