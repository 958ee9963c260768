#pragma once

#include <QString>
#include <filesystem>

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

}  // namespace vellumor
