#pragma once

// Vellumor.xml beside the program file: read once at start-up into a
// SettingsDocument, written once at the end of the run.
//
//   SettingsFile file(programFolder);          // e.g. the executable's folder
//   if (auto problem = file.Reload())          // while Form1 is built
//     ShowErrorBox(problem->Message());        // damaged or unreadable file
//   FormStorage storage(file.Document(), "Form1", file.ReadOnly());
//   ... RestoreFormPlacement / LoadExclusionItems / Save... on storage ...
//   if (auto problem = file.Flush())           // at the end of the run
//     ShowErrorBox(problem->Message());        // names the file and the reason
//
// What no failure may do is lose what the user had:
//   - Flush replaces the file atomically: a temporary file in the same folder
//     is written, flushed and synced, then renamed over Vellumor.xml, and the
//     folder is synced. A crash, a kill or a full disk at any moment leaves
//     the old file or the new one, whole. The folder is created when missing.
//   - A file that is not well-formed or cannot be decoded leaves the document
//     empty (defaults) and is reported with its line and reason; the first
//     Flush keeps its bytes as Vellumor.xml.damaged before writing over it
//     (an existing .damaged is replaced). Without a Flush it is left alone.
//   - A read-only file (no write permission for us, judged by the mode bits
//     as well, since root may write anything) is read and never written; so
//     is a file that exists but cannot be read, as its content could not be
//     kept.
// Nothing here throws for a file problem; all of them come back as a
// SettingsProblem for the error box.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/SettingsDocument.h"

namespace vellumor {

struct SettingsProblem {
  enum class Kind {
    Damaged,      // read, but not well-formed or not decodable; defaults used
    Unreadable,   // exists, but reading it failed; defaults used, never written
    WriteFailed,  // Flush could not write; the old file is as it was
  };
  Kind kind = Kind::WriteFailed;
  std::string fileName;  // the file concerned, full path
  int line = 0;          // Damaged: the line where reading stopped
  std::string reason;    // the reader's reason, or the system's (strerror)

  // One text for the error box, naming the file and the reason.
  std::string Message() const;
  bool operator==(const SettingsProblem&) const = default;
};

class SettingsFile {
 public:
  static constexpr std::string_view kFileName = "Vellumor.xml";
  static constexpr std::string_view kDamagedSuffix = ".damaged";

  // programFolder: the folder of the program file (not the current folder).
  explicit SettingsFile(const std::filesystem::path& programFolder);

  const std::filesystem::path& FileName() const { return fileName_; }
  std::filesystem::path DamagedFileName() const;

  // Reads the file into the document; call once. No file: an empty
  // document, root alone, and no problem.
  std::optional<SettingsProblem> Reload();
  const std::optional<SettingsProblem>& LoadProblem() const { return loadProblem_; }

  // As noted by Reload.
  bool Exists() const { return exists_; }
  // Pass this to FormStorage so that writes into the document are skipped.
  bool ReadOnly() const { return readOnly_; }

  SettingsDocument& Document() { return document_; }
  const SettingsDocument& Document() const { return document_; }

  // Writes the whole document (also when nothing changed), unless the file is
  // read-only. On failure the file on disk is unchanged.
  std::optional<SettingsProblem> Flush();

 private:
  std::filesystem::path fileName_;
  SettingsDocument document_;
  std::optional<SettingsProblem> loadProblem_;
  bool exists_ = false;
  bool readOnly_ = false;
  bool keepDamaged_ = false;
  std::string damagedBytes_;
};

// Replaces target with bytes by write-to-temporary, fsync and rename, then
// syncs the folder. Returns the system's reason on failure, when target is
// untouched and no temporary is left behind. Exposed for tests.
std::optional<std::string> ReplaceFileAtomically(const std::filesystem::path& target,
                                                 std::string_view bytes);

}  // namespace vellumor
