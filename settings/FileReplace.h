#pragma once

// Putting new bytes into a file so that no failure loses the old ones.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/FileSystem.h"

namespace vellumor {

// Replaces target with bytes by write-to-temporary, fsync and rename, then
// syncs the folder. The temporary, ".NAME.<pid>.<stamp>.<n>.tmp" beside
// target, is created exclusively, never through a link, and with the mode it
// ends up with (the old file's, else the usual one). Returns the system's
// reason on failure, when target is untouched and no temporary is left
// behind; errorNumber gets its errno (see FileSystem.h). target is taken as
// it stands: a link there is replaced, not followed. On Windows the old
// file's attributes carry over, and a file another program holds open is
// waited for a moment.
std::optional<std::string> ReplaceFileAtomically(const std::filesystem::path& target,
                                                 std::string_view bytes,
                                                 int* errorNumber = nullptr);

// Writes all of bytes, or reads until the end or past limit (up to limit + 1
// bytes, so that growth while reading is seen too); false with error set
// on a failure. EINTR is retried.
bool WriteAll(files::File& file, std::string_view bytes, int& error);
bool ReadAll(files::File& file, size_t sizeHint, long long limit, std::string& bytes, int& error);

// Whether name is the temporary of an interrupted replace of target, and
// of which process.
std::optional<long> TemporaryOwnerPid(std::string_view name, std::string_view targetName);

// A replace that was killed half-way leaves its temporary beside the file.
// At the next start those of processes that are gone are removed: only
// regular files of the user running the program, never through a link.
// Returns how many were removed.
int RemoveLeftoverTemporaries(const std::filesystem::path& target);

}  // namespace vellumor
