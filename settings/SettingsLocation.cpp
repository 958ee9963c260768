#include "settings/SettingsLocation.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "settings/SettingsFile.h"
#include "settings/SettingsLink.h"

namespace vellumor {

namespace {

constexpr const char* kFolderName = "Vellumor";

std::filesystem::path HomeFolder(const EnvironmentLookup& environment) {
  if (const auto home = environment("HOME"); home && !home->empty()) return *home;
  // A session started without HOME still has an account.
  if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir) {
    return account->pw_dir;
  }
  return {};
}

std::filesystem::path ConfigHome(const EnvironmentLookup& environment) {
  // The base directory rules: a relative value is invalid and ignored.
  if (const auto config = environment("XDG_CONFIG_HOME"); config && !config->empty()) {
    std::filesystem::path path(*config);
    if (path.is_absolute()) return path;
  }
  return HomeFolder(environment) / ".config";
}

std::filesystem::path StateHome(const EnvironmentLookup& environment) {
  if (const auto state = environment("XDG_STATE_HOME"); state && !state->empty()) {
    std::filesystem::path path(*state);
    if (path.is_absolute()) return path;
  }
  return HomeFolder(environment) / ".local" / "state";
}

}  // namespace

std::filesystem::path UserStateFolder(const EnvironmentLookup& environment) {
  return StateHome(environment) / kFolderName;
}

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::filesystem::path> InstalledProgramFolders() {
  std::vector<std::filesystem::path> folders{"/usr/bin", "/usr/local/bin", "/bin"};
#ifdef VELLUMOR_INSTALL_BINDIR
  folders.emplace_back(VELLUMOR_INSTALL_BINDIR);
#endif
  return folders;
}

namespace {

// The same folder by another name (a link, "..", /bin merged into /usr/bin).
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  const std::filesystem::path ca = std::filesystem::weakly_canonical(a, ec);
  if (ec) return false;
  const std::filesystem::path cb = std::filesystem::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

}  // namespace

SettingsLocation SettingsFolderFor(const std::filesystem::path& programFolder,
                                   const EnvironmentLookup& environment,
                                   const std::vector<std::filesystem::path>& installFolders) {
  for (const std::filesystem::path& installed : installFolders) {
    if (SameFolder(programFolder, installed)) {
      return {ConfigHome(environment) / kFolderName, true};
    }
  }
  const std::filesystem::path beside = programFolder / std::string(SettingsFile::kFileName);
  std::error_code ec;
  // lstat: a dangling link beside the program is still the user's file.
  if (std::filesystem::exists(std::filesystem::symlink_status(beside, ec))) {
    return {programFolder, false};
  }
  if (::access(programFolder.c_str(), W_OK | X_OK) == 0) return {programFolder, false};
  return {ConfigHome(environment) / kFolderName, true};
}

std::optional<std::string> MakePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return std::nullopt;
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return ec.message();
  }
  if (::mkdir(folder.c_str(), 0700) != 0) {
    // Made by someone else meanwhile: theirs to keep as it is.
    if (errno == EEXIST) return std::nullopt;
    return std::generic_category().message(errno);
  }
  // The umask may have taken more than asked; owner-only is what is meant.
  if (::chmod(folder.c_str(), 0700) != 0) return std::generic_category().message(errno);
  return std::nullopt;
}

namespace {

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
  if (!chosen.folder.empty()) return chosen;
  return SettingsFolderFor(programFolder);
}

std::filesystem::path SettingsFileName(const std::filesystem::path& programFolder) {
  return SettingsFile(SettingsPlace(programFolder).folder).FileName();
}

std::optional<SettingsProblem> FlushSettingsFile(SettingsFile& file, bool privateFolder) {
  if (privateFolder && !file.ReadOnly()) {
    // A user's own settings are nobody else's to read.
    if (auto reason = MakePrivateFolder(file.FileName().parent_path())) {
      return SettingsProblem{SettingsProblem::Kind::WriteFailed, file.FileName().string(), 0,
                             *reason};
    }
    // Swapped for someone else's during the run: not written into.
    if (const PrivateFolderCheck check = CheckPrivateFolder(file.FileName().parent_path());
        !check.ok()) {
      return SettingsProblem{SettingsProblem::Kind::WriteFailed, file.FileName().string(), 0,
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

std::string PrivateFolderCheck::Message() const {
  return "The settings folder \"" + folder.string() + "\" cannot be used: " + reason +
         ". The program starts with default settings and will not save them.";
}

PrivateFolderCheck CheckPrivateFolder(const std::filesystem::path& folder) {
  using Result = PrivateFolderCheck::Result;
  const LinkTarget target = FollowOwnLinks(folder);
  if (!target.refusal.empty()) return Refused(folder, Result::NotOwned, target.refusal);
  if (target.error != 0) {
    return Refused(folder, Result::NotAFolder, std::generic_category().message(target.error));
  }
  // The folder itself, opened without following a link, is looked at and
  // tightened through that descriptor, so that nothing is swapped in between.
  const int dir = ::open(target.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    const int error = errno;
    if (error == ENOENT && target.path == folder) return {Result::Missing, folder, {}};
    return Refused(folder, Result::NotAFolder,
                   error == ENOTDIR || error == ENOENT || error == ELOOP
                       ? std::string("it is not a folder")
                       : std::generic_category().message(error));
  }
  struct stat st;
  PrivateFolderCheck check{Result::Usable, folder, {}};
  if (::fstat(dir, &st) != 0) {
    check = Refused(folder, Result::NotAFolder, std::generic_category().message(errno));
  } else if (st.st_uid != ::geteuid()) {
    check = Refused(folder, Result::NotOwned, "it belongs to another user");
  } else if ((st.st_mode & 077) != 0 && ::fchmod(dir, st.st_mode & 07700) != 0) {
    check = Refused(folder, Result::NotTightened,
                    "others may use it, and its mode cannot be made owner-only: " +
                        std::generic_category().message(errno));
  }
  ::close(dir);
  return check;
}

}  // namespace vellumor
