/*
 * Ties the portable download and signature check to the Windows clock and file system. An archive
 * is fetched, held and checked, then moved to the stored path or removed.
 */
#include "updater/win/archive_download.h"

#include "updater/win/win_download_files.h"

namespace updater::win {

ArchiveDownload download_archive(const DownloadRequest& request, DownloadState& state, HttpTransport& transport,
                                 DownloadSinks& sinks) {
  SystemClock clock;
  WindowsFiles files;
  const DownloadResult result = download(request, state, transport, clock, files, sinks);
  // Only the completion flag, the file and its size are passed on.
  return {result.complete, result.file, result.size};
}

std::unique_ptr<installation::InputFile> hold_downloaded_archive(const Text& file, const SignatureCheck& publisher,
                                                                 const installation::InstalledRelease& installed,
                                                                 Version& release) {
  std::unique_ptr<installation::InputFile> held =
      hold_acceptable_signed_archive(installation::platform_file_system(), file, publisher, installed, release);
  // A rejected file is removed at once, so it never reaches store_archive.
  if (!held) WindowsFiles().remove(file);
  return held;
}

bool store_archive(std::unique_ptr<installation::InputFile> held, const Text& file, const Text& archive_path) {
  // The hold bars renaming and removal, so it must end before keep_file moves the file.
  held.reset();
  if (keep_file(file, archive_path)) return true;
  // On a failed move the temporary file is removed and the stored archive is left untouched.
  WindowsFiles().remove(file);
  return false;
}

}  // namespace updater::win
