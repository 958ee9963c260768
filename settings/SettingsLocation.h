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

// The user's own folder for the journals of saves in place (see
// InPlaceSave.h): $XDG_STATE_HOME/Vellumor, ~/.local/state/Vellumor when
// that is unset or not an absolute path.
std::filesystem::path UserStateFolder(const EnvironmentLookup& environment = ProcessEnvironment);

// Makes a per-user settings folder that does not exist yet, with its missing
// parents, the last one owner-only (0700). An existing folder keeps its mode.
// Returns the system's reason on failure.
std::optional<std::string> MakePrivateFolder(const std::filesystem::path& folder);

}  // namespace vellumor
