// The updater's download step as update.exe takes it: the archive fetched into the temporary
// folder, its digest taken as the bytes arrive, and kept as the stored archive only when it
// is complete and the publisher signed it as a release that may be installed over the
// installed one.
#pragma once

#include <cstdint>
#include <optional>

#include "updater/archive_signature.h"
#include "updater/download.h"

namespace updater::win {

struct ArchiveDownload {
  bool stored = false;     // the archive is at the stored archive's path
  std::int64_t bytes = 0;  // received when the data ended
};

// Anything but a complete archive the publisher signed as a release that may be installed over `installed` (a failed
// download, an archive from whoever stands between us and the site, an old release replayed)
// leaves the stored archive as it was, and its temporary file is removed.
ArchiveDownload download_archive(const DownloadRequest& request, DownloadState& state, HttpTransport& transport,
                                 DownloadSinks& sinks, const SignatureCheck& publisher,
                                 const installation::InstalledRelease& installed, const Text& archive_path);

}  // namespace updater::win
