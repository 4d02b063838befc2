// The run directory: the folder of the running program.
#pragma once

#include "shared/text.h"

namespace vx::win {

Text run_directory();

// Deletes the programs an update set aside in the run directory ("*.vxold"). One that is
// still running (the updater that made it may not have ended yet) stays for a later start.
void remove_set_aside_programs(const Text& run_directory);

}  // namespace vx::win
