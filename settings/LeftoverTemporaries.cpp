/*
 * Scans the target's folder for names that TemporaryOwnerPid ties to the target, and unlinks those
 * whose process no longer exists. Failures are passed over in silence, and a listing error ends
 * the scan with the count reached so far.
 */
#include "settings/LeftoverTemporaries.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "settings/FileReplace.h"

namespace vellumor {

namespace {

bool ProcessIsGone(long pid) {
  // For kill, 0 and negative numbers address groups of processes, so they cannot show that one
  // process is gone.
  if (pid <= 0) return false;
  // EPERM: it lives, as someone else's.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

int RemoveLeftoverTemporaries(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::string targetName = target.filename().string();
  int removed = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    const std::optional<long> pid = TemporaryOwnerPid(path.filename().string(), targetName);
    if (!pid || !ProcessIsGone(*pid)) continue;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace vellumor
