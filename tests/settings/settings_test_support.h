#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on
#else
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/ExclusionListStore.h"
#include "settings/FormStorage.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsFile.h"

namespace vellumor {
// Failures show the problem as the user would read it.
inline void PrintTo(const SettingsProblem& problem, std::ostream* os) { *os << problem.Message(); }
}  // namespace vellumor

namespace vellumor::testing {

#ifndef _WIN32
// No user of this machine has it; root may give a link to it all the same.
constexpr uid_t kStranger = 54321;
#endif

// What a write or read came to, for a test's message.
inline std::string Described(const std::optional<SettingsProblem>& problem) {
  return problem ? problem->Message() : "none";
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Fixture(std::string_view name) {
  const std::filesystem::path path = std::filesystem::path(VELLUMOR_SETTINGS_FIXTURES) / name;
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return ReadBytes(path);
}

// The exclusion list as the main window would load it from file.
inline std::vector<std::u16string> LoadItems(SettingsFile& file) {
  return LoadExclusionItems(FormStorage(file.Document(), kMainFormName, file.ReadOnly()));
}

// A document holding one Form1 element with these values, in this order.
inline SettingsDocument WithForm1(
    std::initializer_list<std::pair<const char*, std::u16string>> values) {
  SettingsDocument document;
  XmlElement& form = document.root.AppendChild("Form1");
  for (const auto& [name, text] : values) form.AppendChild(name).text = text;
  return document;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
#ifdef _WIN32
    // No mkdtemp: a random name, made exclusively.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                                              ("vellumor-settings-" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
    }
    if (path_.empty()) ADD_FAILURE() << "no temporary folder could be made";
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "vellumor-settings-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
#endif
  }
  ~TempFolder() {
    std::error_code ec;
    // Undo chmods so that a non-root run can clean up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

#ifndef _WIN32
// Runs body in a child process, optionally as another user, and returns
// what it reports. A child that does not finish within ten seconds (a start
// blocked on a FIFO) or dies reports that instead.
inline std::string InChild(const std::function<std::string()>& body, uid_t uid = 0, gid_t gid = 0) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(out[0]);
    ::alarm(10);
    if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
      ::_exit(2);
    }
    std::string report;
    try {
      report = body();
    } catch (...) {
      report = "an exception left the settings file";
    }
    if (::write(out[1], report.data(), report.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(out[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, got);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    return WTERMSIG(status) == SIGALRM ? "blocked"
                                       : "killed by signal " + std::to_string(WTERMSIG(status));
  }
  if (WEXITSTATUS(status) != 0) return "exit " + std::to_string(WEXITSTATUS(status));
  return report;
}

// A user made for the test and removed afterwards: root passes every
// permission check, so a folder we may not write needs someone else.
class TestUser {
 public:
  TestUser() {
    if (::geteuid() != 0) return;
    name_ = "vellumor-t" + std::to_string(::getpid());
    const std::string add =
        "useradd --no-create-home --shell /usr/sbin/nologin " + name_ + " >/dev/null 2>&1";
    // Another test may hold the user database's lock for a moment.
    bool added = false;
    for (int attempt = 0; attempt < 50 && !added; ++attempt) {
      added = std::system(add.c_str()) == 0;
      if (!added) ::usleep(100000);
    }
    if (!added) {
      name_.clear();
      return;
    }
    if (const passwd* pw = ::getpwnam(name_.c_str())) {
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
    }
  }
  ~TestUser() {
    if (!name_.empty()) std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str());
  }
  bool ok() const { return uid_ != 0; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// NOLINTBEGIN(bugprone-macro-parentheses): the argument names the variable declared
#define REQUIRE_TEST_USER(user)                                                      \
  ::vellumor::testing::TestUser user;                                                \
  if (!user.ok()) {                                                                  \
    GTEST_SKIP() << "needs root and useradd to run a case as another user; running " \
                    "as uid "                                                        \
                 << ::geteuid();                                                     \
  }
// NOLINTEND(bugprone-macro-parentheses)

#endif

#ifdef _WIN32
// Adds an entry to path's access list that lets everyone write it.
inline bool LetEveryoneWrite(const std::filesystem::path& path) {
  PACL old = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &old, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  BYTE everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  EXPLICIT_ACCESSW entry{};
  entry.grfAccessPermissions = GENERIC_WRITE;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.grfInheritance = NO_INHERITANCE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
  PACL widened = nullptr;
  const bool set = ::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size) &&
                   ::SetEntriesInAclW(1, &entry, old, &widened) == ERROR_SUCCESS &&
                   ::SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION, nullptr, nullptr, widened,
                                           nullptr) == ERROR_SUCCESS;
  ::LocalFree(widened);
  ::LocalFree(descriptor);
  return set;
}
#endif

// The names in folder, sorted.
inline std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vellumor::testing
