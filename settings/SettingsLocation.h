#pragma once

// Where Vellumor.xml lives.
//
// Beside the program, shared by every user of that copy, whenever that can
// work: the file there exists (a read-only one included: it is read and left
// alone), or the program's folder is writable, so the file can be made. An
// installed program has neither; its users each keep their own file under
// $XDG_CONFIG_HOME/Vellumor/ (~/.config/Vellumor/ when that is unset or not
// an absolute path), the folder made owner-only when it is first written.
//
// Decided once, before any window, by whoever needs the file's name: the
// settings store and the program's entry both call SettingsFolderFor.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vellumor {

struct SettingsLocation {
  std::filesystem::path folder;  // the folder holding Vellumor.xml
  bool perUser = false;          // true: the user's configuration folder
};

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> ProcessEnvironment(const char* name);

// programFolder: the folder of the program file.
SettingsLocation SettingsFolderFor(const std::filesystem::path& programFolder,
                                   const EnvironmentLookup& environment = ProcessEnvironment);

// Makes a per-user settings folder that does not exist yet, with its missing
// parents, the last one owner-only (0700). An existing folder keeps its mode.
// Returns the system's reason on failure.
std::optional<std::string> MakePrivateFolder(const std::filesystem::path& folder);

// Where Vellumor.xml is kept by the main windows built from now on; empty,
// the default, is the folder SettingsFolderFor chooses for the program file.
void SetSettingsFolder(const std::filesystem::path& folder);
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
