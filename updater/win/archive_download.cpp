#include "updater/win/archive_download.h"

#include "updater/win/win_download_files.h"

namespace updater::win {

namespace {

// Takes the digest as the routine writes: on its thread, since under Wine on two cores a
// thread of its own (with its copy of every byte) made the download slower, not faster.
class DigestWatcher : public DataWatcher {
 public:
  void restart() override { digest = ArchiveDigest(); }
  void add(const std::uint8_t* data, std::size_t size) override { digest.add(data, size); }
  ArchiveDigest digest;
};

}  // namespace

ArchiveDownload download_archive(const DownloadRequest& request, DownloadState& state, HttpTransport& transport,
                                 DownloadSinks& sinks, const SignatureCheck& publisher,
                                 const installation::InstalledRelease& installed, const Text& archive_path) {
  SystemClock clock;
  WindowsFiles files;
  DigestWatcher watcher;
  const DownloadResult result = download(request, state, transport, clock, files, sinks, watcher);
  ArchiveDownload outcome;
  outcome.bytes = result.size;
  if (!result.complete) return outcome;
  outcome.stored =
      acceptable_signed_version(watcher.digest, publisher, installed) && keep_file(result.file, archive_path);
  if (!outcome.stored) files.remove(result.file);
  return outcome;
}

}  // namespace updater::win
