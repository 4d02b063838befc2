// One change to an installation folder at a time: the installer, the uninstaller, the
// updater's installation and a program's start-up tidying of its run directory all take the
// folder's lock before they change anything in it.
#pragma once

#include <windows.h>

#include <string>

#include "shared/text.h"
#include "shared/win/handle.h"

namespace vx::win {

// Held while the folder is changed. Released when the object ends, and by the system when
// its process ends (a killed holder leaves it free; the folder's journal is for that case).
class InstallLock {
 public:
  // Waits up to wait_ms for the lock of `folder`.
  InstallLock(const Text& folder, DWORD wait_ms);
  ~InstallLock();
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

  bool owned() const { return owned_; }

 private:
  KernelHandle mutex_;
  bool owned_ = false;
};

// The name of the folder's lock in the user's session: one name for every way of writing the
// folder's path (relative, short or long form, a closing separator, another case), since
// it comes from the folder's full long path compared as the file system compares names.
std::wstring install_lock_name(const Text& folder);

}  // namespace vx::win
