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
  if (!folder.isEmpty()) return {QFile::encodeName(folder).toStdString(), false};
  return SettingsFolderFor(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
}

std::filesystem::path SettingsFileName() { return SettingsFile(SettingsPlace().folder).FileName(); }

}  // namespace vellumor
