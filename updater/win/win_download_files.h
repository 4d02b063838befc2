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

// Writes the whole file: created or truncated, opened for exclusive access. False when it
// could not be written completely.
bool write_whole_file(const Text& path, const Bytes& bytes);

}  // namespace updater::win
