// The stored update archive, held open against every writer while it is checked and
// extracted, so the extraction reads the very bytes whose signature was checked.
#pragma once

#include <windows.h>

#include "shared/text.h"

namespace updater::win {

class HeldArchive {
 public:
  // Opens `path` for reading, sharing it only with readers (no writer, no rename, no
  // delete), and reads all of it.
  explicit HeldArchive(const vx::Text& path);
  ~HeldArchive();
  HeldArchive(const HeldArchive&) = delete;
  HeldArchive& operator=(const HeldArchive&) = delete;

  // False when the file could not be opened or read whole.
  bool held() const { return held_; }
  const vx::Bytes& bytes() const { return bytes_; }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  vx::Bytes bytes_;
  bool held_ = false;
};

}  // namespace updater::win
