#pragma once

#include <QString>
#include <filesystem>
#include <optional>

#include "settings/SettingsLocation.h"

namespace vellumor {

// Where Vellumor.xml is kept by the main windows built from now on. Empty,
// the default, is the folder SettingsFolderFor chooses for the program file.
void SetSettingsFolder(const QString& folder);
QString SettingsFolder();
// The same, with whether it is the user's own folder.
SettingsLocation SettingsPlace();
// The settings file in it. The program asks for it before anything reads the
// file: one program runs per user and settings file.
std::filesystem::path SettingsFileName();

class SettingsFile;
struct SettingsProblem;
// Writes file; in the user's own folder (privateFolder) the folder is made
// owner-only first. The problem that stopped the write, if one did.
std::optional<SettingsProblem> FlushSettingsFile(SettingsFile& file, bool privateFolder);

}  // namespace vellumor
