#include "updater/win/run_directory_tidy.h"

#include "shared/win/install_lock.h"
#include "updater/install.h"

namespace updater::win {

// A wait of zero means a start skips the tidy if another process holds the lock.
void tidy_run_directory_at_start(const vx::Text& run_directory) {
  vx::win::InstallLock lock(run_directory, 0);
  if (lock.owned()) tidy_run_directory(platform_file_system(), run_directory);
}

}  // namespace updater::win
