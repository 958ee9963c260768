#include "settings/InPlaceSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "settings/FileReplace.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsXml.h"

namespace vellumor {

namespace {

constexpr std::string_view kMagic = "Vellumor journal 1\n";
// No settings file is read beyond 64 MiB; a journal holds one and its name.
constexpr long long kMaxJournalSize = 65LL * 1024 * 1024;

InPlaceStepHook stepHook = nullptr;

void Step(InPlaceStep step) {
  if (stepHook) stepHook(step);
}

std::string SystemReason(int error) { return std::generic_category().message(error); }

// FNV-1a: enough to tell a journal cut short or overwritten by chance from
// a whole one; nobody forges a journal in a folder that is the user's own.
uint64_t Checksum(std::string_view a, std::string_view b) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::string_view part : {a, std::string_view("\0", 1), b}) {
    for (char c : part) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ULL;
    }
  }
  return hash;
}

std::string Hex(uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 15];
  return text;
}

bool ParseNumber(std::string_view& text, char end, uint64_t& value) {
  const size_t stop = text.find(end);
  if (stop == 0 || stop == std::string_view::npos || stop > 16) return false;
  value = 0;
  for (char c : text.substr(0, stop)) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<uint64_t>(c - '0');
    } else {
      return false;
    }
  }
  text.remove_prefix(stop + 1);
  return true;
}

// Two halves, so that a test can stop the process in between.
bool WriteInHalves(int fd, std::string_view bytes, InPlaceStep between, int& error) {
  const size_t half = bytes.size() / 2;
  if (!WriteAll(fd, bytes.substr(0, half), error)) return false;
  Step(between);
  return WriteAll(fd, bytes.substr(half), error);
}

// Truncates, writes and syncs the open file.
bool PutInPlace(int fd, std::string_view bytes, int& error, bool steps) {
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    error = errno;
    return false;
  }
  if (steps) Step(InPlaceStep::FileTruncated);
  if (!(steps ? WriteInHalves(fd, bytes, InPlaceStep::FileHalfWritten, error)
              : WriteAll(fd, bytes, error))) {
    return false;
  }
  if (::fsync(fd) != 0) {
    error = errno;
    return false;
  }
  if (steps) Step(InPlaceStep::FileSynced);
  return true;
}

void RemoveJournal(const std::filesystem::path& journal) {
  if (::unlink(journal.c_str()) == 0) SyncFolder(journal.parent_path());
}

// Creates journal afresh (a leftover of ours at its name goes first), owner
// only, never through a link; written, synced and its folder synced.
int WriteJournalAt(const std::filesystem::path& journal, std::string_view content) {
  ::unlink(journal.c_str());
  const int fd =
      ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = 0;
  if (!WriteInHalves(fd, content, InPlaceStep::JournalHalfWritten, error)) {
  } else if (::fsync(fd) != 0) {
    error = errno;
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) error = SyncFolder(journal.parent_path());
  if (error != 0) {
    ::unlink(journal.c_str());
    return error;
  }
  Step(InPlaceStep::JournalSynced);
  return 0;
}

// Beside the file when its folder takes it, else in the user's folder.
// Returns the journal's name, or the reason none could be written.
std::optional<std::string> WriteJournal(const std::filesystem::path& target, std::string_view bytes,
                                        const std::filesystem::path& journalFolder,
                                        std::filesystem::path& journal) {
  const std::string content = EncodeJournal(target, bytes);
  journal = JournalBeside(target);
  if (WriteJournalAt(journal, content) == 0) return std::nullopt;
  if (auto reason = MakePrivateFolder(journalFolder)) {
    return "no journal can be made in \"" + journalFolder.string() + "\": " + *reason;
  }
  journal = JournalInFolder(journalFolder, target);
  if (const int error = WriteJournalAt(journal, content); error != 0) {
    return "no journal can be written in \"" + journalFolder.string() +
           "\": " + SystemReason(error);
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path JournalBeside(const std::filesystem::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".journal");
}

std::filesystem::path JournalInFolder(const std::filesystem::path& journalFolder,
                                      const std::filesystem::path& target) {
  return journalFolder /
         (target.filename().string() + "-" + Hex(Checksum(target.string(), {})) + ".journal");
}

std::string EncodeJournal(const std::filesystem::path& target, std::string_view bytes) {
  const std::string name = target.string();
  std::string journal(kMagic);
  journal += std::to_string(name.size()) + " " + std::to_string(bytes.size()) + " " +
             Hex(Checksum(name, bytes)) + "\n";
  journal.reserve(journal.size() + name.size() + bytes.size());
  journal += name;
  journal += bytes;
  return journal;
}

std::optional<JournalContent> DecodeJournal(std::string_view journal) {
  if (!journal.starts_with(kMagic)) return std::nullopt;
  journal.remove_prefix(kMagic.size());
  uint64_t nameLength = 0;
  uint64_t length = 0;
  if (!ParseNumber(journal, ' ', nameLength) || !ParseNumber(journal, ' ', length)) {
    return std::nullopt;
  }
  if (journal.size() < 17 || journal[16] != '\n') return std::nullopt;
  const std::string_view checksum = journal.substr(0, 16);
  journal.remove_prefix(17);
  if (nameLength > journal.size() || journal.size() - nameLength != length) return std::nullopt;
  const std::string_view name = journal.substr(0, nameLength);
  const std::string_view bytes = journal.substr(nameLength);
  if (name.empty() || Hex(Checksum(name, bytes)) != checksum) return std::nullopt;
  return JournalContent{std::filesystem::path(std::string(name)), std::string(bytes)};
}

std::filesystem::path FullPath(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full;
}

void SetInPlaceStepHook(InPlaceStepHook hook) { stepHook = hook; }

std::optional<std::string> RewriteFileInPlace(const std::filesystem::path& target,
                                              std::string_view bytes,
                                              const std::filesystem::path& journalFolder) {
  const int fd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return SystemReason(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return SystemReason(errno);
  if (!S_ISREG(st.st_mode)) return std::string("it is not a regular file");
  std::string old;
  int error = 0;
  if (!ReadAll(fd, static_cast<size_t>(st.st_size), kMaxJournalSize, old, error)) {
    return SystemReason(error);
  }

  std::filesystem::path journal;
  if (auto reason = WriteJournal(FullPath(target), bytes, journalFolder, journal)) {
    return reason;
  }
  if (!PutInPlace(fd, bytes, error, true)) {
    int ignored = 0;
    // Should the old bytes not go back either, the journal completes the
    // new ones at the next start.
    if (PutInPlace(fd, old, ignored, false)) RemoveJournal(journal);
    return SystemReason(error);
  }
  RemoveJournal(journal);
  return std::nullopt;
}

namespace {

// The journal's bytes, when it is a regular file of the user's own that
// nobody else may write; else false, and it is left alone.
bool ReadOwnJournal(const std::filesystem::path& journal, std::string& raw) {
  const int fd = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  int error = 0;
  const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                    (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  const bool read =
      ours && ReadAll(fd, static_cast<size_t>(st.st_size), kMaxJournalSize, raw, error);
  ::close(fd);
  return read;
}

// Torn or empty: a beginning of what the journal holds, or no settings file.
bool NeedsJournal(std::string_view current, std::string_view journalBytes) {
  if (journalBytes.starts_with(current)) return true;
  return !ParseSettingsXml(current).document.has_value();
}

InterruptedSave CompleteFrom(const std::filesystem::path& journal,
                             const std::filesystem::path& target) {
  std::string raw;
  if (!ReadOwnJournal(journal, raw)) return InterruptedSave::None;
  const std::optional<JournalContent> content = DecodeJournal(raw);
  raw = std::string();
  if (content && content->target != target) return InterruptedSave::None;
  const int fd =
      content ? ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) {
    // One the file cannot be written by now still may be, later.
    if (content && errno != ENOENT) return InterruptedSave::Failed;
    // Not whole, or its file is gone: nothing to complete.
    RemoveJournal(journal);
    return InterruptedSave::Dropped;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  std::string current;
  int error = 0;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !ReadAll(fd, static_cast<size_t>(st.st_size), kMaxJournalSize, current, error)) {
    return InterruptedSave::Failed;
  }
  if (current == content->bytes || !NeedsJournal(current, content->bytes)) {
    RemoveJournal(journal);
    return current == content->bytes ? InterruptedSave::Completed : InterruptedSave::Dropped;
  }
  if (!PutInPlace(fd, content->bytes, error, false)) return InterruptedSave::Failed;
  RemoveJournal(journal);
  return InterruptedSave::Completed;
}

}  // namespace

InterruptedSave CompleteInterruptedSave(const std::filesystem::path& target,
                                        const std::filesystem::path& journalFolder) {
  const std::filesystem::path full = FullPath(target);
  InterruptedSave result = InterruptedSave::None;
  for (const std::filesystem::path& journal :
       {JournalBeside(full), JournalInFolder(journalFolder, full)}) {
    const InterruptedSave one = CompleteFrom(journal, full);
    if (one == InterruptedSave::None) continue;
    if (result == InterruptedSave::None || one == InterruptedSave::Failed ||
        (one == InterruptedSave::Completed && result == InterruptedSave::Dropped)) {
      result = one;
    }
  }
  return result;
}

}  // namespace vellumor
