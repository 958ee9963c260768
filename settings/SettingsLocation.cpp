/*
 * Chooses between the program's folder and a per-user one for the settings, and keeps the per-user
 * one private to its owner. SettingsPlace answers with the folder SetSettingsFolder stored, or
 * else works one out through SettingsFolderFor on each call. FlushSettingsFile makes a private
 * folder, then checks it, and writes only after both succeed. The check judges links through
 * FollowOwnLinks and may change the folder's mode, so it is more than a query.
 */
#include "settings/SettingsLocation.h"

#include <cerrno>

#include "settings/FileSystem.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsLink.h"

namespace vellumor {

namespace {

constexpr const char* kFolderName = "Vellumor";

std::filesystem::path ConfigHome(const EnvironmentLookup& environment) {
  return files::UserConfigBase(environment);
}

}  // namespace

std::filesystem::path UserStateFolder(const EnvironmentLookup& environment) {
  return files::UserStateBase(environment) / kFolderName;
}

std::optional<std::string> ProcessEnvironment(const char* name) {
  return files::EnvironmentVariable(name);
}

std::vector<std::filesystem::path> InstalledProgramFolders() {
  std::vector<std::filesystem::path> folders = files::SystemProgramFolders();
#ifdef VELLUMOR_INSTALL_BINDIR
  folders.emplace_back(VELLUMOR_INSTALL_BINDIR);
#endif
  return folders;
}

SettingsLocation SettingsFolderFor(const std::filesystem::path& programFolder,
                                   const EnvironmentLookup& environment,
                                   const std::vector<std::filesystem::path>& installFolders) {
  for (const std::filesystem::path& installed : installFolders) {
    if (files::InstalledInto(programFolder, installed)) {
      return {ConfigHome(environment) / kFolderName, true};
    }
  }
  const std::filesystem::path beside = programFolder / std::string(SettingsFile::kFileName);
  // A failed look-up is not reported: it counts as no file there, and the choice falls to the
  // write test below.
  std::error_code ec;
  // lstat: a dangling link beside the program is still the user's file.
  if (std::filesystem::exists(std::filesystem::symlink_status(beside, ec))) {
    return {programFolder, false};
  }
  if (files::FolderTakesFiles(programFolder)) return {programFolder, false};
  return {ConfigHome(environment) / kFolderName, true};
}

std::optional<std::string> MakePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // Follows links, so a link to a folder is left alone too; a failed look-up goes on to the
  // making, which reports its own error.
  if (std::filesystem::is_directory(folder, ec)) return std::nullopt;
  const std::filesystem::path parent = folder.parent_path();
  // A bare name has an empty parent and a root is its own parent; neither leaves a parent to make.
  if (!parent.empty() && parent != folder) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return ec.message();
  }
  // EEXIST does not prove that a folder is there, as a plain file or a dangling link gives it too.
  // FlushSettingsFile therefore runs CheckPrivateFolder even after success here.
  if (const int error = files::MakeFolder(folder, 0700); error != 0) {
    // Made by someone else meanwhile: theirs to keep as it is.
    if (error == EEXIST) return std::nullopt;
    return files::SystemReason(error);
  }
  // The umask may have taken more than asked; owner-only is what is meant.
  if (const int error = files::ChangeMode(folder, 0700); error != 0) {
    return files::SystemReason(error);
  }
  return std::nullopt;
}

namespace {

// One value for the whole process, made on first use; the reference lets SetSettingsFolder replace
// it.
SettingsLocation& SettingsFolderSetting() {
  static SettingsLocation folder;
  return folder;
}

}  // namespace

void SetSettingsFolder(const std::filesystem::path& folder, bool perUser) {
  SettingsFolderSetting() = {folder, perUser};
}

SettingsLocation SettingsPlace(const std::filesystem::path& programFolder) {
  const SettingsLocation& chosen = SettingsFolderSetting();
  // An empty folder means none was set, and its perUser flag is then ignored. The caller gets a
  // copy, which a later SetSettingsFolder does not change.
  if (!chosen.folder.empty()) return chosen;
  return SettingsFolderFor(programFolder);
}

std::filesystem::path SettingsFileName(const std::filesystem::path& programFolder) {
  return SettingsFile(SettingsPlace(programFolder).folder).FileName();
}

std::optional<SettingsProblem> FlushSettingsFile(SettingsFile& file, bool privateFolder) {
  // A read-only file skips making and checking the folder, and Flush alone decides the outcome.
  if (privateFolder && !file.ReadOnly()) {
    // A user's own settings are nobody else's to read.
    if (auto reason = MakePrivateFolder(file.FileName().parent_path())) {
      return SettingsProblem{SettingsProblem::Kind::WriteFailed, files::Utf8(file.FileName()), 0,
                             *reason};
    }
    // Swapped for someone else's during the run: not written into.
    if (const PrivateFolderCheck check = CheckPrivateFolder(file.FileName().parent_path());
        !check.ok()) {
      return SettingsProblem{SettingsProblem::Kind::WriteFailed, files::Utf8(file.FileName()), 0,
                             check.reason};
    }
  }
  return file.Flush();
}

}  // namespace vellumor

namespace vellumor {

namespace {

PrivateFolderCheck Refused(const std::filesystem::path& folder, PrivateFolderCheck::Result result,
                           std::string reason) {
  return {result, folder, std::move(reason)};
}

}  // namespace

// Fits a refused check only: Usable and Missing carry no reason to put after the colon.
std::string PrivateFolderCheck::Message() const {
  return "The settings folder \"" + files::Utf8(folder) + "\" cannot be used: " + reason +
         ". The program starts with default settings and will not save them.";
}

// The result names the folder as it was passed in, even when a link led elsewhere.
PrivateFolderCheck CheckPrivateFolder(const std::filesystem::path& folder) {
  using Result = PrivateFolderCheck::Result;
  const LinkTarget target = FollowOwnLinks(folder);
  if (!target.refusal.empty()) return Refused(folder, Result::NotOwned, target.refusal);
  if (target.error != 0) {
    return Refused(folder, Result::NotAFolder, files::SystemReason(target.error));
  }
  // The folder itself, opened without following a link, is looked at and
  // tightened through that handle, so that nothing is swapped in between.
  int error = 0;
  files::File dir = files::File::OpenFolder(target.path, error);
  if (!dir.IsOpen()) {
    // Missing is only for a name with nothing at it. A link to a place that does not exist also
    // gives ENOENT, but its path differs from the folder, so it is refused as no folder.
    if (error == ENOENT && target.path == folder) return {Result::Missing, folder, {}};
    return Refused(folder, Result::NotAFolder,
                   error == ENOTDIR || error == ENOENT || error == ELOOP
                       ? std::string("it is not a folder")
                       : files::SystemReason(error));
  }
  files::Status status;
  if ((error = dir.GetStatus(status)) != 0) {
    return Refused(folder, Result::NotAFolder, files::SystemReason(error));
  }
  // Tested before the mode is touched, so that a run as root does not alter another user's folder.
  if (!status.ownedByUser) return Refused(folder, Result::NotOwned, "it belongs to another user");
  // Drops the group's and others' bits and keeps the owner's and the special ones: 0755 becomes
  // 0700, 02750 becomes 02700, while 0500 is left as it is.
  if ((status.mode & 077) != 0 && (error = dir.ChangeMode(status.mode & 07700)) != 0) {
    return Refused(
        folder, Result::NotTightened,
        "others may use it, and its mode cannot be made owner-only: " + files::SystemReason(error));
  }
  return {Result::Usable, folder, {}};
}

}  // namespace vellumor
