#pragma once

// The program takes no options. Only a request for help or for the version
// is answered, on standard output and before any window; every other
// argument is ignored.

#include <optional>
#include <ostream>

namespace vellumor {

// The exit code when the run ends with the answer, or nullopt to go on.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out);

}  // namespace vellumor
