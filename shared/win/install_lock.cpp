#include "shared/win/install_lock.h"

#include <cstdint>

#include "shared/win/folders.h"
#include "shared/win/wide.h"
#include "shared/windows_names.h"

namespace vx::win {

namespace {

constexpr wchar_t kLockPrefix[] = L"Local\\VexoraInstall-";

}  // namespace

std::wstring install_lock_name(const Text& folder) {
  const std::wstring path = full_long_path(wide_from_gbk(folder));
  const std::optional<Text> gbk = gbk_from_wide(path);
  // A path without a GBK form (no program of the suite can work there) is taken as it is.
  const std::u16string key = gbk ? windows_name_key(*gbk) : std::u16string(path.begin(), path.end());
  // FNV-1a over the key's units: a short name for a path of any length.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char16_t unit : key) {
    hash = (hash ^ (unit & 0xFF)) * 1099511628211ull;
    hash = (hash ^ (unit >> 8)) * 1099511628211ull;
  }
  wchar_t digits[17] = {};
  for (int i = 15; i >= 0; --i, hash >>= 4) digits[i] = L"0123456789ABCDEF"[hash & 0xF];
  return kLockPrefix + std::wstring(digits);
}

InstallLock::InstallLock(const Text& folder, DWORD wait_ms)
    : mutex_(CreateMutexW(nullptr, FALSE, install_lock_name(folder).c_str())) {
  if (!mutex_) return;
  // Abandoned: its holder was killed mid-way, which is what the folder's journal is for.
  const DWORD waited = WaitForSingleObject(mutex_.get(), wait_ms);
  owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

InstallLock::~InstallLock() {
  if (owned_) ReleaseMutex(mutex_.get());
}

}  // namespace vx::win
