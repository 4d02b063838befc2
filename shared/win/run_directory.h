// The run directory: the folder of the running program.
#pragma once

#include "shared/text.h"

namespace vx::win {

Text run_directory();

}  // namespace vx::win
