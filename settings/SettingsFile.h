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
//     The temporaries of replaces that were killed are removed at the next
//     Reload (see FileReplace.h).
//   - A folder that refuses the temporary (one copy in a shared folder that
//     only its owner may write, with a file that all may) gets the file
//     rewritten in place through a journal of the new bytes (see
//     InPlaceSave.h), beside the file or in the user's UserStateFolder; a
//     save killed half-way is completed from it by the next Reload.
//   - A file that is not well-formed, cannot be decoded or is over
//     kMaxSettingsFileSize leaves the document empty (defaults) and is
//     reported with its line (or size) and reason; the first Flush keeps its
//     bytes as Vellumor.xml.damaged before writing over it, the older copies
//     moved on (see DamagedCopies.h). Without a Flush it is left alone. A
//     folder that cannot take the copy gets the file written over without
//     one, and the problem's message says so.
//   - A read-only file (no write permission for us, judged by the mode bits
//     as well, since root may write anything) is read and never written; so
//     is a file that exists but cannot be read, as its content could not be
//     kept, and anything that is not a regular file (a folder, a FIFO, a
//     device), which is not even read.
//   - A symbolic link is followed only when it is the user's own or root's
//     (see SettingsLink.h): one planted by someone else is neither read nor
//     written through. A dangling link of the user's own is written through.
//   - Running out of memory while reading or writing is one more problem to
//     report, not the end of the program.
// Nothing here throws for a file problem; all of them come back as a
// SettingsProblem for the error box.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/FileReplace.h"
#include "settings/FileSystem.h"
#include "settings/SettingsDocument.h"

namespace vellumor {

struct SettingsProblem {
  enum class Kind {
    Damaged,      // read, but not well-formed, not decodable or too large; defaults used
    Unreadable,   // exists, but reading it failed; defaults used, never written
    WriteFailed,  // Flush could not write; the old file is as it was
  };
  Kind kind = Kind::WriteFailed;
  std::string fileName;  // the file concerned, full path
  int line = 0;          // Damaged: the line where reading stopped; 0 when too large
  std::string reason;    // the reader's reason, or the system's (strerror)
  // Damaged: what the save at the end of the run does with the damaged file,
  // as far as its folder and its mode allow.
  enum class Keeping {
    Copy,       // keeps it as NAME.damaged, then writes over it
    WriteOver,  // its folder cannot take a copy: writes over it
    Leave,      // a read-only file: never written
  };
  Keeping keeping = Keeping::Copy;

  // One text for the error box, naming the file and the reason.
  std::string Message() const;
  bool operator==(const SettingsProblem&) const = default;
};

// Larger files are not read: no settings file of ours comes near it.
inline constexpr long long kMaxSettingsFileSize = 64LL * 1024 * 1024;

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
  std::optional<SettingsProblem> Read();
  std::optional<SettingsProblem> ReadOpened(files::File& file, const std::filesystem::path& path);
  std::optional<SettingsProblem> Unreadable(std::string reason);
  std::optional<SettingsProblem> TooLarge(long long size);
  std::optional<SettingsProblem> Damaged(int line, std::string reason);
  std::optional<SettingsProblem> Write();
  std::optional<std::string> KeepDamaged();

  std::filesystem::path fileName_;
  SettingsDocument document_;
  std::optional<SettingsProblem> loadProblem_;
  bool exists_ = false;
  bool readOnly_ = false;
  bool keepDamaged_ = false;
  // Too large to hold: copied from the file itself when it is kept.
  bool damagedTooLarge_ = false;
  files::Mode damagedMode_ = 0666;
  std::string damagedBytes_;
};

}  // namespace vellumor
