#include "settings/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "settings/SettingsXml.h"

namespace vellumor {

namespace {

std::string SystemReason(int error) { return std::generic_category().message(error); }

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

bool ReadAll(const std::filesystem::path& path, std::string& bytes, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return true;
}

// A symbolic link stays a link: the file it points at is the one replaced.
std::filesystem::path ThroughLinks(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

}  // namespace

std::optional<std::string> ReplaceFileAtomically(const std::filesystem::path& requested,
                                                 std::string_view bytes) {
  const std::filesystem::path target = ThroughLinks(requested);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  // O_EXCL under a name of our own instead of mkstemp, so that the new file
  // gets the usual permissions (umask applied) rather than owner-only ones.
  static std::atomic<unsigned> counter{0};
  const auto stamp =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary =
        folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                  std::to_string(stamp % 1000000) + "." + std::to_string(counter++) + ".tmp");
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return SystemReason(errno);
  }
  if (fd < 0) return SystemReason(EEXIST);

  auto abandon = [&](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return SystemReason(error);
  };

  struct stat old;
  if (::stat(target.c_str(), &old) == 0) {
    // Keep the old file's owner and mode; a failure there is not worth
    // losing the settings for.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only root may give the file away; ours it stays.
    }
    ::fchmod(fd, old.st_mode & 07777);
  }

  int error = 0;
  if (!WriteAll(fd, bytes, error)) return abandon(error);
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
    return SystemReason(error);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
    return SystemReason(error);
  }
  // The rename itself is durable only once the folder is synced. Some file
  // systems cannot sync a folder; the file is in place all the same.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    const bool synced = ::fsync(dir) == 0;
    error = errno;
    ::close(dir);
    if (!synced && error != EINVAL && error != ENOTSUP) return SystemReason(error);
  }
  return std::nullopt;
}

std::string SettingsProblem::Message() const {
  switch (kind) {
    case Kind::Damaged:
      return "The settings file \"" + fileName + "\" is damaged (line " + std::to_string(line) +
             ": " + reason +
             "). The program starts with default settings and keeps the damaged file as \"" +
             fileName + std::string(SettingsFile::kDamagedSuffix) + "\" when it saves its own.";
    case Kind::Unreadable:
      return "The settings file \"" + fileName + "\" cannot be read: " + reason +
             ". The program starts with default settings and will not write the file.";
    case Kind::WriteFailed:
      break;
  }
  return "The settings file \"" + fileName + "\" cannot be written: " + reason + ".";
}

SettingsFile::SettingsFile(const std::filesystem::path& programFolder)
    : fileName_(programFolder / std::string(kFileName)) {}

std::filesystem::path SettingsFile::DamagedFileName() const {
  std::filesystem::path damaged = fileName_;
  damaged += std::string(kDamagedSuffix);
  return damaged;
}

std::optional<SettingsProblem> SettingsFile::Reload() {
  document_ = SettingsDocument();
  loadProblem_.reset();
  exists_ = false;
  readOnly_ = false;
  keepDamaged_ = false;
  damagedBytes_.clear();

  auto unreadable = [&](int error) {
    exists_ = true;
    readOnly_ = true;
    loadProblem_ = SettingsProblem{SettingsProblem::Kind::Unreadable, fileName_.string(), 0,
                                   SystemReason(error)};
    return loadProblem_;
  };

  struct stat st;
  if (::stat(fileName_.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return unreadable(errno);
  }
  exists_ = true;
  readOnly_ =
      (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(fileName_.c_str(), W_OK) != 0;

  std::string bytes;
  int error = 0;
  if (!ReadAll(fileName_, bytes, error)) return unreadable(error);

  XmlParseResult parsed = ParseSettingsXml(bytes);
  if (parsed.document) {
    document_ = std::move(*parsed.document);
    return std::nullopt;
  }
  keepDamaged_ = true;
  damagedBytes_ = std::move(bytes);
  loadProblem_ = SettingsProblem{SettingsProblem::Kind::Damaged, fileName_.string(),
                                 parsed.error.line, parsed.error.reason};
  return loadProblem_;
}

std::optional<SettingsProblem> SettingsFile::Flush() {
  if (readOnly_) return std::nullopt;
  auto failed = [](const std::filesystem::path& file, std::string reason) {
    return SettingsProblem{SettingsProblem::Kind::WriteFailed, file.string(), 0, std::move(reason)};
  };

  const std::filesystem::path folder = fileName_.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return failed(fileName_, ec.message());
  }
  if (keepDamaged_) {
    if (auto reason = ReplaceFileAtomically(DamagedFileName(), damagedBytes_)) {
      // Writing over the damaged file now would lose it for good.
      return failed(DamagedFileName(), *reason);
    }
    keepDamaged_ = false;
    damagedBytes_.clear();
  }
  if (auto reason = ReplaceFileAtomically(fileName_, WriteSettingsXml(document_))) {
    return failed(fileName_, *reason);
  }
  exists_ = true;
  return std::nullopt;
}

}  // namespace vellumor
