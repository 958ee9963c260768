/*
 * Works out the settings folder afresh on each call: one set through SetSettingsFolder wins,
 * otherwise SettingsFolderFor chooses from the program's directory. The folder text and the file
 * name both come from SettingsPlace().
 */
#include "ui/SettingsFolder.h"

#include <QCoreApplication>
#include <QFile>

#include "settings/SettingsFile.h"

namespace vellumor {
namespace {

QString& SettingsFolderSetting() {
  static QString folder;
  return folder;
}

}  // namespace

void SetSettingsFolder(const QString& folder) { SettingsFolderSetting() = folder; }

QString SettingsFolder() { return QFile::decodeName(SettingsPlace().folder.c_str()); }

SettingsLocation SettingsPlace() {
  const QString& folder = SettingsFolderSetting();
  // A folder set explicitly is reported as not the user's own, so passing that flag to
  // FlushSettingsFile leaves the folder's permissions alone.
  if (!folder.isEmpty()) return {QFile::encodeName(folder).toStdString(), false};
  return SettingsFolderFor(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
}

std::filesystem::path SettingsFileName() { return SettingsFile(SettingsPlace().folder).FileName(); }

std::optional<SettingsProblem> FlushSettingsFile(SettingsFile& file, bool privateFolder) {
  if (privateFolder && !file.ReadOnly()) {
    // A user's own settings are nobody else's to read.
    if (auto reason = MakePrivateFolder(file.FileName().parent_path())) {
      // Returning here means Flush() is not reached, so nothing is written into a folder that
      // could not be made private.
      return SettingsProblem{SettingsProblem::Kind::WriteFailed, file.FileName().string(), 0,
                             *reason};
    }
  }
  return file.Flush();
}

}  // namespace vellumor
