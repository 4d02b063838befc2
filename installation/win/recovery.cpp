#include "installation/win/recovery.h"

#include "shared/win/install_lock.h"
#include "installation/transaction.h"

namespace installation::win {

void tidy_run_directory_at_start(const vx::Text& run_directory) {
  vx::win::InstallLock lock(run_directory, 0);
  if (lock.owned()) tidy_run_directory(platform_file_system(), run_directory);
}

}  // namespace installation::win
