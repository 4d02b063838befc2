// The run directory shared by the updater and the programs' starts: an installation under
// way and a start's recovery never work on its files at once.
#pragma once

#include <windows.h>

#include "shared/text.h"

namespace updater::win {

// Held while an update is installed and while a start tidies the run directory. Released
// when the object ends, and by the system when its process ends (a killed updater leaves it
// free for the next start).
class InstallLock {
 public:
  // Waits up to wait_ms for the lock.
  explicit InstallLock(DWORD wait_ms);
  ~InstallLock();
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

  bool owned() const { return owned_; }

 private:
  HANDLE mutex_;
  bool owned_ = false;
};

// The start of a program of the suite in its run directory: finishes or undoes an update a
// killed updater left half installed, then removes the old files updates set aside. Does
// nothing while an update is being installed.
void tidy_run_directory_at_start(const vx::Text& run_directory);

}  // namespace updater::win
