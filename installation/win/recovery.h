// A program's start in its run directory: an installation a killed process left half done is
// finished or undone first.
#pragma once

#include "shared/text.h"

namespace installation::win {

// Finishes or undoes an installation (an update's or the installer's) that a killed process
// left half done, then removes the old files updates set aside. Does nothing while another
// process holds the folder's lock (an installation under way).
void tidy_run_directory_at_start(const vx::Text& run_directory);

}  // namespace installation::win
