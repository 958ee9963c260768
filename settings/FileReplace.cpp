#include "settings/FileReplace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace vellumor {

namespace {

std::string SystemReason(int error) { return std::generic_category().message(error); }

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes, int& error) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool ReadAll(int fd, size_t sizeHint, long long limit, std::string& bytes, int& error) {
  bytes.reserve(sizeHint);
  char buffer[65536];
  while (static_cast<long long>(bytes.size()) <= limit) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

std::optional<long> TemporaryOwnerPid(std::string_view name, std::string_view targetName) {
  // "." + targetName + "." + pid + "." + stamp + "." + counter + ".tmp"
  if (!name.starts_with(".") || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_prefix(1);
  name.remove_suffix(4);
  if (!name.starts_with(targetName) || name.size() <= targetName.size() ||
      name[targetName.size()] != '.') {
    return std::nullopt;
  }
  name.remove_prefix(targetName.size() + 1);
  std::string_view fields[3];
  for (int i = 0; i < 3; ++i) {
    const size_t dot = name.find('.');
    fields[i] = name.substr(0, dot);
    if (!AllDigits(fields[i])) return std::nullopt;
    if (i < 2) {
      if (dot == std::string_view::npos) return std::nullopt;
      name.remove_prefix(dot + 1);
    } else if (dot != std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (fields[0].size() > 9) return std::nullopt;
  return std::stol(std::string(fields[0]));
}

namespace {

// O_EXCL under a name of our own instead of mkstemp, so that the new file
// gets the usual permissions (umask applied) rather than owner-only ones.
// Returns the descriptor, or -1 with error set.
int CreateTemporary(const std::filesystem::path& folder, const std::filesystem::path& target,
                    mode_t mode, std::filesystem::path& temporary, int& error) {
  static std::atomic<unsigned> counter{0};
  const auto stamp =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary =
        folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                  std::to_string(stamp % 1000000) + "." + std::to_string(counter++) + ".tmp");
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      error = errno;
      return -1;
    }
  }
  error = EEXIST;
  return -1;
}

}  // namespace

int SyncFolder(const std::filesystem::path& folder) {
  // Some file systems cannot sync a folder; what is in it stays all the same.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  const bool synced = ::fsync(dir) == 0;
  const int syncError = errno;
  ::close(dir);
  if (!synced && syncError != EINVAL && syncError != ENOTSUP) return syncError;
  return 0;
}

std::optional<std::string> ReplaceFileAtomically(const std::filesystem::path& target,
                                                 std::string_view bytes, int* errorNumber) {
  int ignored = 0;
  int& error = errorNumber ? *errorNumber : ignored;
  error = 0;
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  // The old file's owner and mode carry over. The mode goes to open itself,
  // so the temporary is never more open than the file it becomes.
  struct stat old;
  const bool hadFile = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const mode_t mode = hadFile ? (old.st_mode & 07777) : 0666;
  std::filesystem::path temporary;
  const int fd = CreateTemporary(folder, target, mode, temporary, error);
  if (fd < 0) return SystemReason(error);

  auto abandon = [&](int why, bool open) {
    if (open) ::close(fd);
    ::unlink(temporary.c_str());
    error = why;
    return SystemReason(why);
  };
  if (hadFile) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only root may give the file away; ours it stays.
    }
    // The umask may have taken bits the old file had; ownership changes
    // may have dropped set-id bits.
    ::fchmod(fd, mode);
  }
  int why = 0;
  if (!WriteAll(fd, bytes, why)) return abandon(why, true);
  if (::fsync(fd) != 0) return abandon(errno, true);
  if (::close(fd) != 0) return abandon(errno, false);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return abandon(errno, false);
  // The rename itself is durable only once the folder is synced.
  if ((error = SyncFolder(folder)) != 0) return SystemReason(error);
  return std::nullopt;
}

namespace {

bool ProcessIsGone(long pid) {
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
