/*
 * Opens the archive shared only with readers and reads all of it while the handle stays open.
 * held_ turns true only after every byte is read.
 */
#include "updater/win/held_archive.h"

namespace updater::win {

HeldArchive::HeldArchive(const vx::Text& path) {
  file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                      nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size;
  // An update archive is read whole into memory, as its download was.
  if (!GetFileSizeEx(file_, &size) || size.QuadPart > 0x7FFFFFFF) return;
  bytes_.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes_.size()) {
    DWORD got = 0;
    // Reads go in pieces of at most 1 MiB, so the count fits a DWORD.
    const DWORD want = static_cast<DWORD>(bytes_.size() - done < (1u << 20) ? bytes_.size() - done : (1u << 20));
    // A zero-byte read before the end counts as failure.
    if (!ReadFile(file_, bytes_.data() + done, want, &got, nullptr) || got == 0) return;
    done += got;
  }
  held_ = true;
}

HeldArchive::~HeldArchive() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

}  // namespace updater::win
