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
  Bytes read_all(const Text& path) override;
  void remove(const Text& path) override;
};

// Stores the bytes as the file at `path`: written whole under a name beside it, then renamed
// over it. False when that failed, and then the file at `path` is as it was.
bool store_file(const Text& path, const Bytes& bytes);

}  // namespace updater::win
