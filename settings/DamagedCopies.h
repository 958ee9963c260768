#pragma once

// The copies kept of damaged settings files: NAME.damaged is the newest,
// the older ones move on to NAME.damaged.1, NAME.damaged.2, ... and at most
// kMaxDamagedCopies are kept, the oldest dropped.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "settings/FileSystem.h"

namespace vellumor {

inline constexpr int kMaxDamagedCopies = 10;

// NAME.damaged for 0, NAME.damaged.N for N.
std::filesystem::path DamagedCopyName(const std::filesystem::path& damaged, int n);

// Moves the older copies on and creates damaged afresh, exclusively, never
// through a link, with mode; write puts the content into the open file and
// returns the errno of a failure, 0 on success. Returns the system's reason
// on failure.
std::optional<std::string> KeepDamagedCopy(const std::filesystem::path& damaged, files::Mode mode,
                                           const std::function<int(files::File& file)>& write);

}  // namespace vellumor
