#include "settings/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "settings/DamagedCopies.h"
#include "settings/InPlaceSave.h"
#include "settings/SettingsLink.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsXml.h"

namespace vellumor {

namespace {

std::string SystemReason(int error) { return std::generic_category().message(error); }

constexpr const char* kNotRegular = "it is not a regular file";
constexpr const char* kOutOfMemory = "there is not enough memory";

// Never blocks (a FIFO), never follows a link the caller has not vetted.
int OpenForReading(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

int CopyFileInto(const std::filesystem::path& from, int to) {
  const int fd = OpenForReading(from);
  if (fd < 0) return errno;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = EINVAL;
  }
  char buffer[65536];
  while (error == 0) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      done += put;
    }
  }
  ::close(fd);
  return error;
}

std::string SizeText(long long size) { return std::to_string(size) + " bytes"; }

std::string KeepingText(SettingsProblem::Keeping keeping, const std::string& fileName) {
  switch (keeping) {
    case SettingsProblem::Keeping::Copy:
      return " and keeps the damaged file as \"" + fileName +
             std::string(SettingsFile::kDamagedSuffix) + "\" when it saves its own.";
    case SettingsProblem::Keeping::WriteOver:
      return ". Its folder cannot hold a copy of the damaged file, which is replaced when the "
             "program saves its own.";
    case SettingsProblem::Keeping::Leave:
      break;
  }
  return " and leaves the damaged file as it is.";
}

}  // namespace

std::string SettingsProblem::Message() const {
  switch (kind) {
    case Kind::Damaged:
      return "The settings file \"" + fileName + "\" is damaged (" +
             (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + reason +
             "). The program starts with default settings" + KeepingText(keeping, fileName);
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
  damagedTooLarge_ = false;
  damagedBytes_ = std::string();
  try {
    return Read();
  } catch (const std::bad_alloc&) {
    document_ = SettingsDocument();
    damagedBytes_ = std::string();
    keepDamaged_ = false;
    exists_ = true;
    readOnly_ = true;
    loadProblem_ = SettingsProblem{SettingsProblem::Kind::Unreadable, fileName_.string(), 0,
                                   std::string(kOutOfMemory) + " to read it"};
    return loadProblem_;
  }
}

std::optional<SettingsProblem> SettingsFile::Unreadable(std::string reason) {
  exists_ = true;
  readOnly_ = true;
  loadProblem_ =
      SettingsProblem{SettingsProblem::Kind::Unreadable, fileName_.string(), 0, std::move(reason)};
  return loadProblem_;
}

std::optional<SettingsProblem> SettingsFile::TooLarge(long long size) {
  damagedTooLarge_ = true;
  return Damaged(0, "it is too large: " + SizeText(size) + ", where at most " +
                        SizeText(kMaxSettingsFileSize) + " are read");
}

std::optional<SettingsProblem> SettingsFile::Damaged(int line, std::string reason) {
  SettingsProblem problem{SettingsProblem::Kind::Damaged, fileName_.string(), line,
                          std::move(reason)};
  std::filesystem::path folder = DamagedFileName().parent_path();
  if (folder.empty()) folder = ".";
  if (readOnly_) {
    problem.keeping = SettingsProblem::Keeping::Leave;
  } else if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    problem.keeping = SettingsProblem::Keeping::WriteOver;
  }
  keepDamaged_ = problem.keeping == SettingsProblem::Keeping::Copy;
  if (!keepDamaged_) damagedBytes_ = std::string();
  loadProblem_ = std::move(problem);
  return loadProblem_;
}

std::optional<SettingsProblem> SettingsFile::Read() {
  const LinkTarget target = FollowOwnLinks(fileName_);
  RemoveLeftoverTemporaries(fileName_);
  if (target.path != fileName_) RemoveLeftoverTemporaries(target.path);
  if (!target.refusal.empty()) return Unreadable(target.refusal);
  if (target.error != 0) {
    if (target.error == ENOTDIR) return std::nullopt;
    return Unreadable(SystemReason(target.error));
  }

  // A save in place that was cut short is completed before anything reads
  // the file it tore.
  CompleteInterruptedSave(target.path, UserStateFolder());
  const int fd = OpenForReading(target.path);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return std::nullopt;
    // A socket cannot be opened at all.
    struct stat st;
    if (::lstat(target.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      return Unreadable(kNotRegular);
    }
    // ELOOP: it became a link after it was looked at.
    return Unreadable(SystemReason(error));
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  return ReadOpened(fd, target.path);
}

std::optional<SettingsProblem> SettingsFile::ReadOpened(int fd, const std::filesystem::path& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Unreadable(SystemReason(errno));
  if (S_ISDIR(st.st_mode)) return Unreadable(SystemReason(EISDIR));
  if (!S_ISREG(st.st_mode)) return Unreadable(kNotRegular);
  exists_ = true;
  readOnly_ =
      (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
  damagedMode_ = st.st_mode & 0666;
  if (st.st_size > kMaxSettingsFileSize) return TooLarge(st.st_size);

  std::string bytes;
  int error = 0;
  if (!ReadAll(fd, static_cast<size_t>(st.st_size), kMaxSettingsFileSize, bytes, error)) {
    return Unreadable(SystemReason(error));
  }
  if (static_cast<long long>(bytes.size()) > kMaxSettingsFileSize) {
    struct stat now;
    return TooLarge(::fstat(fd, &now) == 0 ? now.st_size : static_cast<long long>(bytes.size()));
  }

  XmlParseResult parsed = ParseSettingsXml(bytes);
  if (parsed.document) {
    document_ = std::move(*parsed.document);
    return std::nullopt;
  }
  damagedBytes_ = std::move(bytes);
  return Damaged(parsed.error.line, std::move(parsed.error.reason));
}

std::optional<std::string> SettingsFile::KeepDamaged() {
  if (damagedTooLarge_) {
    const LinkTarget target = FollowOwnLinks(fileName_);
    if (!target.ok()) {
      return target.refusal.empty() ? SystemReason(target.error) : target.refusal;
    }
    return KeepDamagedCopy(DamagedFileName(), damagedMode_,
                           [&](int fd) { return CopyFileInto(target.path, fd); });
  }
  return KeepDamagedCopy(DamagedFileName(), damagedMode_, [&](int fd) {
    std::string_view rest = damagedBytes_;
    while (!rest.empty()) {
      const ssize_t put = ::write(fd, rest.data(), rest.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      rest.remove_prefix(static_cast<size_t>(put));
    }
    return 0;
  });
}

std::optional<SettingsProblem> SettingsFile::Flush() {
  if (readOnly_) return std::nullopt;
  try {
    return Write();
  } catch (const std::bad_alloc&) {
    return SettingsProblem{SettingsProblem::Kind::WriteFailed, fileName_.string(), 0,
                           std::string(kOutOfMemory) + " to write it"};
  }
}

std::optional<SettingsProblem> SettingsFile::Write() {
  auto failed = [](const std::filesystem::path& file, std::string reason) {
    return SettingsProblem{SettingsProblem::Kind::WriteFailed, file.string(), 0, std::move(reason)};
  };

  // Looked at again: the folder may be one that others write to.
  const LinkTarget target = FollowOwnLinks(fileName_);
  if (!target.refusal.empty()) return failed(fileName_, target.refusal);
  if (target.error != 0 && target.error != ENOTDIR) {
    return failed(fileName_, SystemReason(target.error));
  }
  struct stat st;
  const bool present = ::lstat(target.path.c_str(), &st) == 0;
  if (present && !S_ISREG(st.st_mode)) return failed(fileName_, kNotRegular);

  const std::filesystem::path folder = target.path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return failed(fileName_, ec.message());
  }
  if (keepDamaged_) {
    if (auto reason = KeepDamaged()) {
      // Writing over the damaged file now would lose it for good.
      return failed(DamagedFileName(), *reason);
    }
    keepDamaged_ = false;
    damagedTooLarge_ = false;
    damagedBytes_ = std::string();
  }

  const std::string bytes = WriteSettingsXml(document_);
  int error = 0;
  std::optional<std::string> reason = ReplaceFileAtomically(target.path, bytes, &error);
  if (reason && present && (error == EACCES || error == EPERM) &&
      ::access(target.path.c_str(), W_OK) == 0) {
    // The folder is not ours to write, the file is.
    reason = RewriteFileInPlace(target.path, bytes, UserStateFolder());
  }
  if (reason) return failed(fileName_, *reason);
  exists_ = true;
  return std::nullopt;
}

}  // namespace vellumor
