#include "updater/win/install_lock.h"

#include "updater/install.h"

namespace updater::win {

namespace {
// One for the session: the suite is installed once per machine.
constexpr char kLockName[] = "VexoraRunDirectoryInstall";
}  // namespace

InstallLock::InstallLock(DWORD wait_ms) : mutex_(CreateMutexA(nullptr, FALSE, kLockName)) {
  if (mutex_ == nullptr) return;
  // Abandoned: its holder was killed mid-way, which is what the recovery is for.
  const DWORD waited = WaitForSingleObject(mutex_, wait_ms);
  owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

InstallLock::~InstallLock() {
  if (owned_) ReleaseMutex(mutex_);
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

void tidy_run_directory_at_start(const vx::Text& run_directory) {
  InstallLock lock(0);
  if (lock.owned()) tidy_run_directory(platform_file_system(), run_directory);
}

}  // namespace updater::win
