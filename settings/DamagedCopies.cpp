/*
 * Makes room for a new damaged copy by renaming the existing ones one number up, then has the
 * caller's function fill the new file. If that fails the new file is removed, but the older copies
 * keep their new numbers.
 */
#include "settings/DamagedCopies.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vellumor {

std::filesystem::path DamagedCopyName(const std::filesystem::path& damaged, int n) {
  if (n == 0) return damaged;
  std::filesystem::path name = damaged;
  name += "." + std::to_string(n);
  return name;
}

std::optional<std::string> KeepDamagedCopy(const std::filesystem::path& damaged, mode_t mode,
                                           const std::function<int(int fd)>& write) {
  auto reason = [](int error) { return std::generic_category().message(error); };
  // rename moves a link itself, never what it points at; the last one
  // renamed over drops the oldest copy.
  for (int n = kMaxDamagedCopies - 1; n >= 1; --n) {
    // Goes from the highest number down, 8 to 9 first and 0 to 1 last, so no copy overwrites one
    // still to be moved. Gaps are passed over.
    if (::rename(DamagedCopyName(damaged, n - 1).c_str(), DamagedCopyName(damaged, n).c_str()) !=
            0 &&
        errno != ENOENT) {
      return reason(errno);
    }
  }
  const int fd =
      ::open(damaged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return reason(errno);
  int error = write(fd);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(damaged.c_str());
    return reason(error);
  }
  return std::nullopt;
}

}  // namespace vellumor
