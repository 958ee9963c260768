#pragma once

// Where Vellumor.xml lives.
//
// Beside the program, shared by every user of that copy, whenever that can
// work: the file there exists (a read-only one included: it is read and left
// alone), or the program's folder is writable, so the file can be made. An
// installed program (see InstalledProgramFolders) never does, even where the
// folder is writable (root); its users each keep their own file under
// $XDG_CONFIG_HOME/Vellumor/ (~/.config/Vellumor/ when that is unset or not
// an absolute path), the folder made owner-only when it is first written.
//
// Windows keeps the same rule with its own folders: a copy under the
// program files folders (as the installer puts it, administrator runs
// included) keeps its settings in %APPDATA%\Vellumor; a portable copy keeps
// them beside itself when new files can be made in its folder, which is
// tried by making one (see FileSystem.h).
//
// Decided once, before any window, by whoever needs the file's name: the
// settings store and the program's entry both call SettingsFolderFor.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/FileSystem.h"

namespace vellumor {

struct SettingsLocation {
  std::filesystem::path folder;  // the folder holding Vellumor.xml
  bool perUser = false;          // true: the user's configuration folder
};

// The process's environment, as EnvironmentLookup (FileSystem.h) reads it.
std::optional<std::string> ProcessEnvironment(const char* name);

// The folders an installed program lies in: the package's own binary folder
// (the build's install prefix) and the system's, /usr/bin, /usr/local/bin and
// /bin; on Windows the program files folders, a copy anywhere beneath them.
std::vector<std::filesystem::path> InstalledProgramFolders();

// programFolder: the folder of the program file. A program in one of
// installFolders is an installed copy: it never keeps its settings beside
// itself, whoever runs it (root as well), and a file left there by an older
// version is not read.
SettingsLocation SettingsFolderFor(
    const std::filesystem::path& programFolder,
    const EnvironmentLookup& environment = ProcessEnvironment,
    const std::vector<std::filesystem::path>& installFolders = InstalledProgramFolders());

// Whether the per-user folder may hold the user's settings: only a folder of
// the user's own, or a link of the user's own to one; then its mode is made
// owner-only (0700) should it be more open. Anything else is refused with a
// reason, and the caller reads nothing from it and writes nothing to it.
struct PrivateFolderCheck {
  enum class Result {
    Usable,        // the user's own, owner-only now
    Missing,       // not there yet: MakePrivateFolder makes it owner-only
    NotAFolder,    // a file, a link to nothing, or something else in its place
    NotOwned,      // the folder, or a link on the way to it, is another user's
    NotTightened,  // the user's own, but its mode could not be made owner-only
  };
  Result result = Result::Usable;
  std::filesystem::path folder;
  std::string reason;  // the system's or ours; empty when usable or missing

  bool ok() const { return result == Result::Usable || result == Result::Missing; }
  // For the error box at start, naming the folder and the reason.
  std::string Message() const;
};
PrivateFolderCheck CheckPrivateFolder(const std::filesystem::path& folder);

// The user's own folder for the journals of saves in place (see
// InPlaceSave.h): $XDG_STATE_HOME/Vellumor, ~/.local/state/Vellumor when
// that is unset or not an absolute path; on Windows %LOCALAPPDATA%\Vellumor.
std::filesystem::path UserStateFolder(const EnvironmentLookup& environment = ProcessEnvironment);

// Makes a per-user settings folder that does not exist yet, with its missing
// parents, the last one owner-only (0700). An existing folder keeps its mode.
// Returns the system's reason on failure.
std::optional<std::string> MakePrivateFolder(const std::filesystem::path& folder);

// Where Vellumor.xml is kept by the main windows built from now on; empty,
// the default, is the folder SettingsFolderFor chooses for the program file.
// perUser: treat it as the user's own folder, as SettingsFolderFor's per-user
// choice is treated.
void SetSettingsFolder(const std::filesystem::path& folder, bool perUser = false);
// The place of the settings for a program file in programFolder, with
// whether it is the user's own folder.
SettingsLocation SettingsPlace(const std::filesystem::path& programFolder);
// The settings file there. The program asks for it before anything reads
// the file: one program runs per user and settings file.
std::filesystem::path SettingsFileName(const std::filesystem::path& programFolder);

class SettingsFile;
struct SettingsProblem;
// Writes file; in the user's own folder (privateFolder) the folder is made
// owner-only first. The problem that stopped the write, if one did.
std::optional<SettingsProblem> FlushSettingsFile(SettingsFile& file, bool privateFolder);

}  // namespace vellumor
