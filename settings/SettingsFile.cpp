/*
 * Loads the settings file into a document at start-up and writes it back at the end, handing
 * failures to the caller as SettingsProblem values. Reload clears the state and runs Read, which
 * settles links and unfinished saves before ReadOpened checks and parses the file. What goes wrong
 * there passes through Unreadable, TooLarge or Damaged, which set the flags that the later save
 * obeys: readOnly_ makes Flush do nothing, and keepDamaged_ makes Write put a copy aside first.
 * Reload therefore has to come before Flush, or defaults would be written over a file nobody had
 * looked at.
 */
#include "settings/SettingsFile.h"

#include <cerrno>
#include <new>

#include "settings/DamagedCopies.h"
#include "settings/FileSystem.h"
#include "settings/InPlaceSave.h"
#include "settings/SettingsLink.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsXml.h"

namespace vellumor {

namespace {

using files::File;
using files::SystemReason;

constexpr const char* kNotRegular = "it is not a regular file";
constexpr const char* kOutOfMemory = "there is not enough memory";

// Copies in pieces of 64 KiB, so a file too large to hold in memory can still be kept. Returns 0
// or an errno value; a source that is no longer a regular file gives EINVAL before anything is
// read from it.
int CopyFileInto(const std::filesystem::path& from, File& to) {
  int error = 0;
  File file = File::Open(from, File::Access::Read, error);
  if (!file.IsOpen()) return error;
  files::Status status;
  if ((error = file.GetStatus(status)) == 0 && status.kind != files::Kind::Regular) error = EINVAL;
  char buffer[65536];
  while (error == 0) {
    size_t got = 0;
    // Zero bytes without an error is the end of the file, and the function then returns 0.
    if ((error = file.Read(buffer, sizeof buffer, got)) != 0 || got == 0) break;
    error = to.Write(std::string_view(buffer, got));
  }
  return error;
}

std::string SizeText(long long size) { return std::to_string(size) + " bytes"; }

// Each ending is joined directly to "default settings" in Message, hence the leading space or full
// stop.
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

// The line number appears only when it is above 0, so a file that is too large shows just its
// reason. WriteFailed leaves the switch for the last return, which also serves as the function's
// ending for the compiler.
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
  // += extends the file name itself, giving "Vellumor.xml.damaged", where / would name an entry in
  // a folder. The name is built from fileName_, so with a symbolic link the copy lies beside the
  // link, not beside its target.
  damaged += std::string(kDamagedSuffix);
  return damaged;
}

// Puts the state back to "no file, no problem" first, because Read returns early in several places
// and leaves untouched whatever it did not reach.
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
    // The file may hold good settings that did not fit in memory; marking it read-only keeps Flush
    // from replacing them with defaults.
    readOnly_ = true;
    loadProblem_ = SettingsProblem{SettingsProblem::Kind::Unreadable, files::Utf8(fileName_), 0,
                                   std::string(kOutOfMemory) + " to read it"};
    return loadProblem_;
  }
}

// Setting readOnly_ is what protects the file: its content was not seen, so Flush must not write
// over it.
std::optional<SettingsProblem> SettingsFile::Unreadable(std::string reason) {
  exists_ = true;
  readOnly_ = true;
  loadProblem_ = SettingsProblem{SettingsProblem::Kind::Unreadable, files::Utf8(fileName_), 0,
                                 std::move(reason)};
  return loadProblem_;
}

// Sets damagedTooLarge_ because damagedBytes_ stays empty here, and KeepDamaged must then copy
// from the disk. The limit is 64 * 1024 * 1024, so a file of 70000000 bytes is reported with "at
// most 67108864 bytes are read".
std::optional<SettingsProblem> SettingsFile::TooLarge(long long size) {
  damagedTooLarge_ = true;
  return Damaged(0, "it is too large: " + SizeText(size) + ", where at most " +
                        SizeText(kMaxSettingsFileSize) + " are read");
}

// Settles what the next save does with the damaged file. readOnly_ must already be set by
// ReadOpened, and it is tested first since a file that will not be written needs no copy; Copy,
// the default, remains when the folder takes files.
std::optional<SettingsProblem> SettingsFile::Damaged(int line, std::string reason) {
  SettingsProblem problem{SettingsProblem::Kind::Damaged, files::Utf8(fileName_), line,
                          std::move(reason)};
  std::filesystem::path folder = DamagedFileName().parent_path();
  // A bare file name has no parent path; its folder is the current one.
  if (folder.empty()) folder = ".";
  if (readOnly_) {
    problem.keeping = SettingsProblem::Keeping::Leave;
  } else if (!files::FolderTakesFiles(folder)) {
    problem.keeping = SettingsProblem::Keeping::WriteOver;
  }
  keepDamaged_ = problem.keeping == SettingsProblem::Keeping::Copy;
  // Without a copy to make, the bytes would only take up memory until the end of the run.
  if (!keepDamaged_) damagedBytes_ = std::string();
  loadProblem_ = std::move(problem);
  return loadProblem_;
}

std::optional<SettingsProblem> SettingsFile::Read() {
  const LinkTarget target = FollowOwnLinks(fileName_);
  RemoveLeftoverTemporaries(fileName_);
  // A temporary lies beside the file being replaced, and a link and its target may be in different
  // folders, so both places are cleared.
  if (target.path != fileName_) RemoveLeftoverTemporaries(target.path);
  if (!target.refusal.empty()) return Unreadable(target.refusal);
  if (target.error != 0) {
    // When part of the path is not a folder there can be no file, so this counts as a missing one:
    // defaults and no problem.
    if (target.error == ENOTDIR) return std::nullopt;
    return Unreadable(SystemReason(target.error));
  }

  // A save in place that was cut short is completed before anything reads
  // the file it tore.
  CompleteInterruptedSave(target.path, UserStateFolder());
  int error = 0;
  File file = File::Open(target.path, File::Access::Read, error);
  if (!file.IsOpen()) {
    if (error == ENOENT || error == ENOTDIR) return std::nullopt;
    // A socket cannot be opened at all.
    files::Status status;
    // A link is left out of this test so that the ELOOP case below reports the system's reason
    // instead.
    if (files::LinkStatus(target.path, status) == 0 && status.kind != files::Kind::Regular &&
        status.kind != files::Kind::Link) {
      return Unreadable(kNotRegular);
    }
    // ELOOP: it became a link after it was looked at.
    return Unreadable(SystemReason(error));
  }
  return ReadOpened(file, target.path);
}

std::optional<SettingsProblem> SettingsFile::ReadOpened(File& file,
                                                        const std::filesystem::path& path) {
  // The status comes from the opened file, not from its path, so kind, size and mode belong to the
  // very file whose bytes are read next.
  files::Status status;
  if (const int error = file.GetStatus(status); error != 0) return Unreadable(SystemReason(error));
  if (status.kind == files::Kind::Folder) return Unreadable(SystemReason(EISDIR));
  if (status.kind != files::Kind::Regular) return Unreadable(kNotRegular);
  exists_ = true;
  // With mode 0444 no write bit is left after the mask, so the file is read-only whatever MayWrite
  // answers.
  readOnly_ = (status.mode & 0222) == 0 || !files::MayWrite(path);
  // Keeps the read and write bits for the damaged copy and drops the execute ones: 0755 becomes
  // 0644.
  damagedMode_ = status.mode & 0666;
  if (status.size > kMaxSettingsFileSize) return TooLarge(status.size);

  std::string bytes;
  int error = 0;
  if (!ReadAll(file, static_cast<size_t>(status.size), kMaxSettingsFileSize, bytes, error)) {
    return Unreadable(SystemReason(error));
  }
  // The file may have grown after its size was taken, so the limit is checked again on the bytes
  // that arrived. The message prefers the current size and falls back on the count read.
  if (static_cast<long long>(bytes.size()) > kMaxSettingsFileSize) {
    files::Status now;
    return TooLarge(file.GetStatus(now) == 0 ? now.size : static_cast<long long>(bytes.size()));
  }

  XmlParseResult parsed = ParseSettingsXml(bytes);
  if (parsed.document) {
    document_ = std::move(*parsed.document);
    return std::nullopt;
  }
  // Has to come before Damaged, which empties damagedBytes_ again when no copy will be made.
  damagedBytes_ = std::move(bytes);
  return Damaged(parsed.error.line, std::move(parsed.error.reason));
}

// Returns the reason for a failure, or nothing once the copy is kept. The bytes come from memory,
// or from the file itself when it was too large, in which case the link is followed afresh since
// the file may have changed since Reload.
std::optional<std::string> SettingsFile::KeepDamaged() {
  if (damagedTooLarge_) {
    const LinkTarget target = FollowOwnLinks(fileName_);
    if (!target.ok()) {
      return target.refusal.empty() ? SystemReason(target.error) : target.refusal;
    }
    return KeepDamagedCopy(DamagedFileName(), damagedMode_,
                           [&](File& copy) { return CopyFileInto(target.path, copy); });
  }
  return KeepDamagedCopy(DamagedFileName(), damagedMode_,
                         [&](File& copy) { return copy.Write(damagedBytes_); });
}

std::optional<SettingsProblem> SettingsFile::Flush() {
  // Skipping a read-only file is not a failure, so no problem is reported.
  if (readOnly_) return std::nullopt;
  try {
    return Write();
  } catch (const std::bad_alloc&) {
    return SettingsProblem{SettingsProblem::Kind::WriteFailed, files::Utf8(fileName_), 0,
                           std::string(kOutOfMemory) + " to write it"};
  }
}

// The order guards the old content: target checked, folder made, damaged file copied, and only
// then the new bytes written. Each failure returns before the next step.
std::optional<SettingsProblem> SettingsFile::Write() {
  auto failed = [](const std::filesystem::path& file, std::string reason) {
    return SettingsProblem{SettingsProblem::Kind::WriteFailed, files::Utf8(file), 0,
                           std::move(reason)};
  };

  // Looked at again: the folder may be one that others write to.
  const LinkTarget target = FollowOwnLinks(fileName_);
  if (!target.refusal.empty()) return failed(fileName_, target.refusal);
  // ENOTDIR goes on to create_directories, which reports its own error if part of the path is not
  // a folder.
  if (target.error != 0 && target.error != ENOTDIR) {
    return failed(fileName_, SystemReason(target.error));
  }
  files::Status status;
  const bool present = files::LinkStatus(target.path, status) == 0;
  if (present && status.kind != files::Kind::Regular) return failed(fileName_, kNotRegular);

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
    // Cleared only once the copy exists, so a Flush that failed to make it tries again, while a
    // later Flush does not put the program's own file aside as damaged.
    keepDamaged_ = false;
    damagedTooLarge_ = false;
    damagedBytes_ = std::string();
  }

  const std::string bytes = WriteSettingsXml(document_);
  int error = 0;
  std::optional<std::string> reason = ReplaceFileAtomically(target.path, bytes, &error);
  // Only a refused permission leads to the rewrite in place; a full disk, say, is reported as it
  // is. The file must also have been there already and be writable, since the rewrite needs an
  // existing file to write into.
  if (reason && present && (error == EACCES || error == EPERM) && files::MayWrite(target.path)) {
    // The folder is not ours to write, the file is.
    reason = RewriteFileInPlace(target.path, bytes, UserStateFolder());
  }
  if (reason) return failed(fileName_, *reason);
  exists_ = true;
  return std::nullopt;
}

}  // namespace vellumor
