#include "settings/InPlaceSave.h"

#include <cerrno>
#include <cstdint>

#include "settings/FileReplace.h"
#include "settings/FileSystem.h"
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

using files::File;
using files::SystemReason;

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
bool WriteInHalves(File& file, std::string_view bytes, InPlaceStep between, int& error) {
  const size_t half = bytes.size() / 2;
  if (!WriteAll(file, bytes.substr(0, half), error)) return false;
  Step(between);
  return WriteAll(file, bytes.substr(half), error);
}

// Truncates, writes and syncs the open file.
bool PutInPlace(File& file, std::string_view bytes, int& error, bool steps) {
  if ((error = file.Truncate()) != 0) return false;
  if (steps) Step(InPlaceStep::FileTruncated);
  if (!(steps ? WriteInHalves(file, bytes, InPlaceStep::FileHalfWritten, error)
              : WriteAll(file, bytes, error))) {
    return false;
  }
  if ((error = file.Sync()) != 0) return false;
  if (steps) Step(InPlaceStep::FileSynced);
  return true;
}

void RemoveJournal(const std::filesystem::path& journal) {
  if (files::RemoveFile(journal) == 0) files::SyncFolder(journal.parent_path());
}

// Creates journal afresh (a leftover of ours at its name goes first), owner
// only, never through a link; written, synced and its folder synced.
int WriteJournalAt(const std::filesystem::path& journal, std::string_view content) {
  files::RemoveFile(journal);
  int error = 0;
  File file = File::Create(journal, 0600, error);
  if (!file.IsOpen()) return error;
  if (WriteInHalves(file, content, InPlaceStep::JournalHalfWritten, error)) error = file.Sync();
  if (const int closed = file.Close(); closed != 0 && error == 0) error = closed;
  if (error == 0) error = files::SyncFolder(journal.parent_path());
  if (error != 0) {
    files::RemoveFile(journal);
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
    return "no journal can be made in \"" + files::Utf8(journalFolder) + "\": " + *reason;
  }
  journal = JournalInFolder(journalFolder, target);
  if (const int error = WriteJournalAt(journal, content); error != 0) {
    return "no journal can be written in \"" + files::Utf8(journalFolder) +
           "\": " + SystemReason(error);
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path JournalBeside(const std::filesystem::path& target) {
  std::string name = ".";
  name += files::Utf8(target.filename());
  name += ".journal";
  return target.parent_path() / files::FromUtf8(name);
}

std::filesystem::path JournalInFolder(const std::filesystem::path& journalFolder,
                                      const std::filesystem::path& target) {
  return journalFolder / files::FromUtf8(files::Utf8(target.filename()) + "-" +
                                         Hex(Checksum(files::Utf8(target), {})) + ".journal");
}

std::string EncodeJournal(const std::filesystem::path& target, std::string_view bytes) {
  const std::string name = files::Utf8(target);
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
  return JournalContent{files::FromUtf8(name), std::string(bytes)};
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
  int error = 0;
  File file = File::Open(target, File::Access::ReadWrite, error);
  if (!file.IsOpen()) return SystemReason(error);
  files::Status status;
  if ((error = file.GetStatus(status)) != 0) return SystemReason(error);
  if (status.kind != files::Kind::Regular) return std::string("it is not a regular file");
  std::string old;
  if (!ReadAll(file, static_cast<size_t>(status.size), kMaxJournalSize, old, error)) {
    return SystemReason(error);
  }

  std::filesystem::path journal;
  if (auto reason = WriteJournal(FullPath(target), bytes, journalFolder, journal)) {
    return reason;
  }
  if (!PutInPlace(file, bytes, error, true)) {
    int ignored = 0;
    // Should the old bytes not go back either, the journal completes the
    // new ones at the next start.
    if (PutInPlace(file, old, ignored, false)) RemoveJournal(journal);
    return SystemReason(error);
  }
  RemoveJournal(journal);
  return std::nullopt;
}

namespace {

// The journal's bytes, when it is a regular file of the user's own that
// nobody else may write; else false, and it is left alone.
bool ReadOwnJournal(const std::filesystem::path& journal, std::string& raw) {
  int error = 0;
  File file = File::Open(journal, File::Access::Read, error);
  if (!file.IsOpen()) return false;
  files::Status status;
  const bool ours = file.GetStatus(status) == 0 && status.kind == files::Kind::Regular &&
                    status.ownedByUser && !status.othersMayWrite;
  return ours && ReadAll(file, static_cast<size_t>(status.size), kMaxJournalSize, raw, error);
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
  int error = 0;
  File file;
  if (content) file = File::Open(target, File::Access::ReadWrite, error);
  if (!file.IsOpen()) {
    // One the file cannot be written by now still may be, later.
    if (content && error != ENOENT) return InterruptedSave::Failed;
    // Not whole, or its file is gone: nothing to complete.
    RemoveJournal(journal);
    return InterruptedSave::Dropped;
  }
  files::Status status;
  std::string current;
  if (file.GetStatus(status) != 0 || status.kind != files::Kind::Regular ||
      !ReadAll(file, static_cast<size_t>(status.size), kMaxJournalSize, current, error)) {
    return InterruptedSave::Failed;
  }
  if (current == content->bytes || !NeedsJournal(current, content->bytes)) {
    RemoveJournal(journal);
    return current == content->bytes ? InterruptedSave::Completed : InterruptedSave::Dropped;
  }
  if (!PutInPlace(file, content->bytes, error, false)) return InterruptedSave::Failed;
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
