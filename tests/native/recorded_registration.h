// The user's registration for tests: the entry as one value in memory, which a killed
// process (a WindowsLikeFileSystem past its kill step) no longer changes.
#pragma once

#include <optional>
#include <string>

#include "installation/registration.h"
#include "installation/version.h"
#include "tests/native/windows_like_file_system.h"

namespace extracttest {

// What the entry says: the folder it is for and the version it shows ("<folder> <version>");
// the shortcuts come and go with it.
using Entry = std::optional<std::string>;

class RecordedRegistration : public installation::Registration {
 public:
  explicit RecordedRegistration(Entry& entry, WindowsLikeFileSystem* dies_with = nullptr)
      : entry_(entry), dies_with_(dies_with) {}

  void record(const vx::Text& folder, const installation::Version& release, bool install) override {
    if (alive() && (install || is_for(folder))) entry_ = folder + " " + installation::version_text(release);
  }
  void remove(const vx::Text& folder) override {
    if (alive() && is_for(folder)) entry_.reset();
  }

 private:
  bool alive() { return !dies_with_ || dies_with_->step(); }
  bool is_for(const vx::Text& folder) const { return entry_ && entry_->rfind(folder + " ", 0) == 0; }

  Entry& entry_;
  WindowsLikeFileSystem* dies_with_;
};

}  // namespace extracttest
