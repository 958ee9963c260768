#pragma once

// Rewriting a file in place, for a file that may be written in a folder that
// may not (so no temporary can be renamed over it), without a moment at which
// a crash or a kill loses it.
//
// The new bytes go first to a journal the user owns, synced, and only then
// over the file; the journal is removed once the file is whole and synced.
// The journal lies beside the file when that folder takes it
// (".NAME.journal"), else in the user's own journal folder (see
// UserStateFolder), named after a hash of the file's full path. Either way it
// starts with a header naming the file, the length of the new bytes and a
// checksum over both, so that a journal cut short is told from a whole one.
//
// The next start (CompleteInterruptedSave, before the file is read) then finds
// one of these:
//   - a journal that is not whole: the write had not reached the file, which
//     is as it was; the journal is removed;
//   - a whole journal and a file that is empty, torn (does not read as a
//     settings file) or a beginning of the new bytes: the write is completed
//     from the journal, which is removed then;
//   - a whole journal and a file that is whole: the file was not touched yet
//     (or was written since); the file is kept, the journal removed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellumor {

// Where the journal of target lies in each of the two places. target should
// be a full path.
std::filesystem::path JournalBeside(const std::filesystem::path& target);
std::filesystem::path JournalInFolder(const std::filesystem::path& journalFolder,
                                      const std::filesystem::path& target);

// The journal's bytes for writing bytes to target, and the way back: nullopt
// for a journal that is not whole.
struct JournalContent {
  std::filesystem::path target;
  std::string bytes;
};
std::string EncodeJournal(const std::filesystem::path& target, std::string_view bytes);
std::optional<JournalContent> DecodeJournal(std::string_view journal);

// The old bytes are read into memory, the journal written and synced, then
// the file is truncated, written and synced and the journal removed; when
// writing fails the old bytes are written back. Never through a link, and
// only into a regular file. journalFolder is made owner-only when it is
// missing. No journal, no rewrite: the reason is returned and the file is
// untouched.
std::optional<std::string> RewriteFileInPlace(const std::filesystem::path& target,
                                              std::string_view bytes,
                                              const std::filesystem::path& journalFolder);

enum class InterruptedSave {
  None,       // no journal of ours for target
  Completed,  // the file now holds the journal's bytes (it was torn or empty, or done)
  Dropped,    // a journal not whole, or one the file did not need, was removed
  Failed,     // the file needs the journal but could not be written; both stay
};
InterruptedSave CompleteInterruptedSave(const std::filesystem::path& target,
                                        const std::filesystem::path& journalFolder);

// The steps of RewriteFileInPlace, at which a test may stop the process as
// a crash would. Null (the default) for none.
enum class InPlaceStep {
  JournalHalfWritten,
  JournalSynced,
  FileTruncated,
  FileHalfWritten,
  FileSynced,
};
using InPlaceStepHook = void (*)(InPlaceStep);
void SetInPlaceStepHook(InPlaceStepHook hook);

}  // namespace vellumor
