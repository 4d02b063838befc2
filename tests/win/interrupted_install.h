// A run directory as an updater killed in the middle of installing leaves it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace installtest {

using Files = std::vector<std::pair<std::string, std::string>>;  // name in the run directory, content

// Where the installation was killed.
enum class Killed {
  kWhileStaging,   // some files staged, the journal not closed: the next start undoes it
  kWhileSwapping,  // some files swapped in, others still staged: the next start completes it
};

// Installs `files` into `run` through the updater's installation and kills it (in the test's
// file-system seam) at the first step that leaves the state asked for. The destinations'
// contents before the call are put back before each try. False when no step left it.
bool leave_interrupted_install(const std::string& run, const Files& files, Killed when);

}  // namespace installtest
