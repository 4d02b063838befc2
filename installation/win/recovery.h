// A program's start in its run directory: a change of the installation a killed process left
// half done is finished or undone first.
#pragma once

#include "shared/text.h"

namespace installation::win {

// Finishes or undoes an installation (an update's or the installer's) that a killed process
// left half done, with its registration, then removes the old files updates set aside. Does
// nothing while another process holds the folder's lock (an installation under way).
//
// False when the program must not go on: an uninstall of the folder is under way (killed, or
// a file was in use). The folder's uninstaller is started, silent, to finish it once this
// program has ended.
bool settle_run_directory_at_start(const vx::Text& run_directory);

}  // namespace installation::win
