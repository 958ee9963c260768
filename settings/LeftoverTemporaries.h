#pragma once

// A replace that was killed half-way leaves its temporary beside the file.
// At the next start those of processes that are gone are removed: only
// regular files of the user running the program, never through a link.

#include <filesystem>

namespace vellumor {

// Returns how many were removed.
int RemoveLeftoverTemporaries(const std::filesystem::path& target);

}  // namespace vellumor
