#include "settings/SettingsLocation.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "settings/SettingsFile.h"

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
    const std::filesystem::path path(*config);
    if (path.is_absolute()) return path;
  }
  return HomeFolder(environment) / ".config";
}

std::filesystem::path StateHome(const EnvironmentLookup& environment) {
  if (const auto state = environment("XDG_STATE_HOME"); state && !state->empty()) {
    const std::filesystem::path path(*state);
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

SettingsLocation SettingsFolderFor(const std::filesystem::path& programFolder,
                                   const EnvironmentLookup& environment) {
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

}  // namespace vellumor
