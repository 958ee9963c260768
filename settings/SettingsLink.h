#pragma once

// Which file a name really stands for, following symbolic links only where
// the kernel's protected-symlinks rule would in a folder others may write:
// a link owned by the user running the program, or by root. A link planted
// by anyone else is not followed, for reading or for writing. On Windows
// the links are reparse points, and their owner is judged by SID: the user's
// own, or the Administrators group's (see FileSystem.h).

#include <filesystem>
#include <string>

namespace vellumor {

struct LinkTarget {
  std::filesystem::path path;  // the file itself; may not exist (a dangling link's target)
  int error = 0;               // errno of a failed look-up, 0 when none
  std::string refusal;         // why the name must not be followed; empty when it may
  bool ok() const { return error == 0 && refusal.empty(); }
};

LinkTarget FollowOwnLinks(const std::filesystem::path& name);

}  // namespace vellumor
