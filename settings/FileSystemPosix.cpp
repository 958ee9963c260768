/*
 * Carries out the file, folder and process calls by thin wrappers over POSIX system calls, mostly
 * giving back 0 or the errno just set. Status structs come from one conversion, whether the stat
 * was taken by name or on an open descriptor. An open file owns its descriptor, which moves with
 * it and is closed once. The base folders for configuration and state come from the caller's
 * environment lookup, then from the account's home. The only state kept between calls is the known
 * folder lookup.
 */
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "settings/FileSystem.h"

namespace vellumor::files {

std::string SystemReason(int error) { return std::generic_category().message(error); }

// Bytes pass unchanged both ways and are not checked to be UTF-8, as a POSIX file name may hold
// others.
std::string Utf8(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path FromUtf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

namespace {

// FIFOs, sockets and devices match no branch and keep the default Kind::Other.
Status FromStat(const struct stat& st) {
  Status status;
  if (S_ISREG(st.st_mode)) {
    status.kind = Kind::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    status.kind = Kind::Folder;
  } else if (S_ISLNK(st.st_mode)) {
    status.kind = Kind::Link;
  }
  status.size = st.st_size;
  // Drops the file type bits and keeps permissions with set-id and sticky: 0100644 becomes 0644.
  status.mode = st.st_mode & 07777;
  status.ownedByUser = st.st_uid == ::geteuid();
  status.ownedBySystem = st.st_uid == 0;
  // Either bit is enough: 0664 gives true through the group, 0644 gives false.
  status.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  status.uid = st.st_uid;
  status.gid = st.st_gid;
  return status;
}

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

int LinkStatus(const std::filesystem::path& path, Status& status) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno;
  status = FromStat(st);
  return 0;
}

int ReadLink(const std::filesystem::path& path, std::filesystem::path& target) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno;
  // readlink cuts a long target short without an error, so the buffer has room to spare. A 9-byte
  // target gets 11 bytes; a result that fills all 11 may be cut and is refused below. Some links,
  // such as those in /proc, report size 0 and get 257 bytes.
  std::string buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2, '\0');
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (length < 0) return errno;
  if (static_cast<size_t>(length) >= buffer.size()) return ENAMETOOLONG;
  buffer.resize(static_cast<size_t>(length));
  target = std::filesystem::path(std::move(buffer));
  return 0;
}

File::~File() {
  // An error from close is lost here; a caller who needs it calls Close first.
  if (IsOpen()) ::close(Fd(handle_));
}

// The source is left at kClosed, so its destructor cannot close the descriptor now owned here.
File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (IsOpen()) ::close(Fd(handle_));
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

File File::Open(const std::filesystem::path& path, Access access, int& error) {
  const int how = access == Access::Read ? O_RDONLY : O_RDWR;
  // Without O_NONBLOCK, opening a FIFO to read would wait for a writer.
  const int fd = ::open(path.c_str(), how | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  error = fd < 0 ? errno : 0;
  // A failed open returns -1, which equals kClosed, so the File reports itself not open.
  return File(fd);
}

File File::Create(const std::filesystem::path& path, Mode mode, int& error) {
  // The descriptor is write-only: Read on a created file fails with EBADF.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  error = fd < 0 ? errno : 0;
  return File(fd);
}

File File::OpenFolder(const std::filesystem::path& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  error = fd < 0 ? errno : 0;
  return File(fd);
}

int File::GetStatus(Status& status) const {
  struct stat st;
  if (::fstat(Fd(handle_), &st) != 0) return errno;
  status = FromStat(st);
  return 0;
}

int File::Read(char* buffer, size_t size, size_t& got) {
  for (;;) {
    const ssize_t read = ::read(Fd(handle_), buffer, size);
    if (read >= 0) {
      got = static_cast<size_t>(read);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int File::Write(std::string_view bytes) {
  // write may take only part: if 4096 of 10000 bytes go out, the loop goes on with the remaining
  // 5904. Empty input makes no call and returns 0.
  while (!bytes.empty()) {
    const ssize_t written = ::write(Fd(handle_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

int File::Truncate() {
  // ftruncate leaves the offset where it was; without the seek, the next write would start there
  // and leave zeros before it.
  if (::ftruncate(Fd(handle_), 0) != 0 || ::lseek(Fd(handle_), 0, SEEK_SET) != 0) return errno;
  return 0;
}

int File::Sync() { return ::fsync(Fd(handle_)) == 0 ? 0 : errno; }

void File::CarryOver(const Status& old) {
  if (::fchown(Fd(handle_), static_cast<uid_t>(old.uid), static_cast<gid_t>(old.gid)) != 0) {
    // Only root may give the file away; ours it stays.
  }
  // The umask may have taken bits the old file had; ownership changes may
  // have dropped set-id bits.
  ::fchmod(Fd(handle_), static_cast<mode_t>(old.mode));
}

int File::ChangeMode(Mode mode) {
  return ::fchmod(Fd(handle_), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int File::Close() {
  // The handle is given up before close is called, so the destructor does not close it again even
  // when close reports an error; by then the number may belong to another file.
  const int fd = Fd(std::exchange(handle_, kClosed));
  return ::close(fd) == 0 ? 0 : errno;
}

int MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename swaps the name in one step, but only within one file system; across two it fails with
  // EXDEV.
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void SetRetryWait(const RetryWait&) {
  // rename is never refused for a moment: nothing to wait for.
}

int RemoveFile(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int SyncFolder(const std::filesystem::path& folder) {
  // Some file systems cannot sync a folder; what is in it stays all the same.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  const bool synced = ::fsync(dir) == 0;
  // Saved at once, since the close below may change errno; it means something only when synced is
  // false.
  const int syncError = errno;
  ::close(dir);
  if (!synced && syncError != EINVAL && syncError != ENOTSUP) return syncError;
  return 0;
}

int MakeFolder(const std::filesystem::path& folder, Mode mode) {
  return ::mkdir(folder.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

// Follows a link at path, unlike the member ChangeMode, which acts on what is already open.
int ChangeMode(const std::filesystem::path& path, Mode mode) {
  return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

bool MayWrite(const std::filesystem::path& path) { return ::access(path.c_str(), W_OK) == 0; }

bool FolderTakesFiles(const std::filesystem::path& folder) {
  // Making an entry in a folder takes search permission as well as write.
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

long CurrentProcessId() { return static_cast<long>(::getpid()); }

bool ProcessIsGone(long pid) {
  // kill takes 0 and negative numbers as process groups, so they must not reach it. Signal 0 below
  // sends nothing and only checks.
  if (pid <= 0) return false;
  // EPERM: it lives, as someone else's.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::vector<std::filesystem::path> SystemProgramFolders() {
  return {"/usr/bin", "/usr/local/bin", "/bin"};
}

bool InstalledInto(const std::filesystem::path& programFolder,
                   const std::filesystem::path& installFolder) {
  // The same folder by another name (a link, "..", /bin merged into /usr/bin).
  std::error_code ec;
  // Compares the folders themselves, which fails when they do not exist; the resolved names are
  // compared then. A folder beneath installFolder does not count: /usr/bin/tools is not in
  // /usr/bin.
  if (std::filesystem::equivalent(programFolder, installFolder, ec)) return true;
  const std::filesystem::path a = std::filesystem::weakly_canonical(programFolder, ec);
  if (ec) return false;
  const std::filesystem::path b = std::filesystem::weakly_canonical(installFolder, ec);
  return !ec && a == b;
}

namespace {

std::filesystem::path HomeFolder(const EnvironmentLookup& environment) {
  // An empty HOME counts as unset.
  if (const auto home = environment("HOME"); home && !home->empty()) return *home;
  // A session started without HOME still has an account.
  if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir) {
    return account->pw_dir;
  }
  return {};
}

// The base directory rules: a relative value is invalid and ignored.
std::optional<std::filesystem::path> AbsoluteFrom(const EnvironmentLookup& environment,
                                                  const char* name) {
  if (const auto value = environment(name); value && !value->empty()) {
    std::filesystem::path path(*value);
    if (path.is_absolute()) return path;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path UserConfigBase(const EnvironmentLookup& environment) {
  // With HOME=/home/u, the value /srv/conf is returned as it is, while "conf" is relative and
  // gives /home/u/.config.
  if (auto config = AbsoluteFrom(environment, "XDG_CONFIG_HOME")) return *config;
  return HomeFolder(environment) / ".config";
}

std::filesystem::path UserStateBase(const EnvironmentLookup& environment) {
  if (auto state = AbsoluteFrom(environment, "XDG_STATE_HOME")) return *state;
  return HomeFolder(environment) / ".local" / "state";
}

namespace {

// Built at first use, so it is ready even for a call made during static initialisation. No lock
// guards it: set it while no other thread is asking.
KnownFolderLookup& KnownFolderSetting() {
  static KnownFolderLookup lookup;
  return lookup;
}

}  // namespace

void SetKnownFolderLookup(KnownFolderLookup lookup) { KnownFolderSetting() = std::move(lookup); }

std::optional<std::filesystem::path> KnownFolderPath(KnownFolder folder) {
  // An empty function tests false, which is how setting an empty lookup brings back nullopt.
  if (const KnownFolderLookup& lookup = KnownFolderSetting()) return lookup(folder);
  return std::nullopt;
}

}  // namespace vellumor::files
