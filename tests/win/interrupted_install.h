// A run directory as an updater killed in the middle of installing leaves it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace installtest {

using Files = std::vector<std::pair<std::string, std::string>>;  // name in the run directory, content

// Installs `files` into `run` through the updater's installation and kills it (in the test's
// file-system seam) once some files are swapped in and others still wait staged beside
// their place. The destinations' contents before the call are put back before each try.
// False when no step left such a state.
bool leave_half_swapped_install(const std::string& run, const Files& files);

}  // namespace installtest
