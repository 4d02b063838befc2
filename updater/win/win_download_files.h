// The download routine's clock and files on Windows.
#pragma once

#include "updater/download.h"

namespace updater::win {

class SystemClock : public DownloadClock {
 public:
  std::int64_t now_seconds() override;
  std::uint32_t tick_count() override;
};

class WindowsFiles : public DownloadFiles {
 public:
  Text environment(const Text& name) override;
  std::int64_t size(const Text& path) override;
  std::unique_ptr<AppendFile> open_append(const Text& path) override;
  void remove(const Text& path) override;
};

// Puts the file `from` in the place of `to` in one step: a rename, both lying in one folder.
// False when that failed, and then `to` is as it was.
bool keep_file(const Text& from, const Text& to);

}  // namespace updater::win
