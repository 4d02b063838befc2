// The installation's place among the user's programs: its uninstall entry (with the version
// it shows) and its shortcuts. A change of the installation changes them in its own
// transaction: an installation's after its files are in, an uninstall's after its files are
// gone, each repeated by the recovery of a killed run.
#pragma once

#include "shared/text.h"
#include "installation/version.h"

namespace installation {

class Registration {
 public:
  virtual ~Registration() = default;
  // The files of `release` are in `folder`: the entry names the release. `install` (the
  // installer's run) makes the entry and the shortcuts; otherwise (an update) only an entry
  // for this folder changes, and a copy of the programs elsewhere has none. Doing it again
  // changes nothing.
  virtual void record(const vx::Text& folder, const Version& release, bool install) = 0;
  // The installation in `folder` is gone: its entry and shortcuts go. An entry for another
  // folder stays.
  virtual void remove(const vx::Text& folder) = 0;
};

}  // namespace installation
