// Where Vellumor.xml lives: beside the program when that can work, in the
// user's configuration folder when it cannot. The cases that need a folder
// the user cannot write (a file beside the program in it, or none) run as an
// ordinary user in tests/desktop/desktop_package_tests.sh; here the
// program's folder is writable or missing, which holds for root as well.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "settings/SettingsLocation.h"
#include "tests/settings/settings_test_support.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;

class SettingsLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellumor-location.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  EnvironmentLookup Env(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
      const auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  }

  fs::path root;
};

TEST_F(SettingsLocationTest, BesideTheProgramWhenItsFolderIsWritable) {
  const SettingsLocation place =
      SettingsFolderFor(root, Env({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}));
  EXPECT_EQ(place.folder, root);
  EXPECT_FALSE(place.perUser);
}

TEST_F(SettingsLocationTest, InTheUsersConfigurationFolderOtherwise) {
  const fs::path nowhere = root / "no" / "such" / "folder";
  struct Case {
    std::map<std::string, std::string> env;
    fs::path expected;
  } const cases[] = {
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/srv/cfg"}}, "/srv/cfg/Vellumor"},
      {{{"HOME", "/home/u"}}, "/home/u/.config/Vellumor"},
      // Empty or relative: not valid, so the default.
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}}, "/home/u/.config/Vellumor"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "cfg"}}, "/home/u/.config/Vellumor"},
  };
  for (const Case& c : cases) {
    const SettingsLocation place = SettingsFolderFor(nowhere, Env(c.env));
    EXPECT_EQ(place.folder, c.expected);
    EXPECT_TRUE(place.perUser);
  }
}

TEST_F(SettingsLocationTest, PrivateFolderIsOwnerOnlyAndMadeWithItsParents) {
  const mode_t old = ::umask(0);  // nothing taken away: the mode is ours
  const fs::path folder = root / "home" / ".config" / "Vellumor";
  EXPECT_EQ(MakePrivateFolder(folder), std::nullopt);
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // An existing folder keeps the mode its owner gave it.
  ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
  EXPECT_EQ(MakePrivateFolder(folder), std::nullopt);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  // In the way: a file where the folder belongs.
  std::ofstream(root / "file") << "x";
  EXPECT_NE(MakePrivateFolder(root / "file" / "Vellumor"), std::nullopt);
}

// An installed copy keeps its settings in the user's folder, also where it
// could write beside itself (root) and where an older version left a file.
TEST_F(SettingsLocationTest, AnInstalledCopyNeverKeepsItsSettingsBesideItself) {
  const fs::path installed = root / "prefix" / "bin";
  fs::create_directories(installed);
  std::ofstream(installed / "Vellumor.xml") << "<Configuration/>";
  fs::create_directory_symlink(installed, root / "bin-link");
  const auto env = Env({{"HOME", "/home/u"}});
  struct Case {
    fs::path programFolder;
    bool perUser;
  } const cases[] = {
      {installed, true},
      {root / "prefix" / "bin" / ".", true},
      {root / "bin-link", true},
      {root / "prefix", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programFolder);
    const SettingsLocation place = SettingsFolderFor(c.programFolder, env, {installed});
    EXPECT_EQ(place.perUser, c.perUser);
    EXPECT_EQ(place.folder, c.perUser ? fs::path("/home/u/.config/Vellumor") : c.programFolder);
  }
  // The system's own folders are installed ones by default.
  for (const char* system : {"/usr/bin", "/usr/local/bin"}) {
    SCOPED_TRACE(system);
    EXPECT_TRUE(SettingsFolderFor(system, env).perUser);
  }
}

// Run as a user made for the test, since root passes every permission check.
TEST_F(SettingsLocationTest, TheUsersFolderIsUsedOnlyWhenItIsTheUsersAlone) {
  REQUIRE_TEST_USER(user);
  using Result = PrivateFolderCheck::Result;
  constexpr uid_t kStranger = 54321;
  ::chmod(root.c_str(), 0755);
  struct Case {
    const char* what;
    std::function<void(const fs::path& home)> make;  // as root, home the user's
    Result result;
    const char* reason;
    mode_t modeAfter;  // of home/own, 0 when not looked at
  };
  auto own = [&](const fs::path& path, mode_t mode) {
    fs::create_directory(path);
    ::chown(path.c_str(), user.uid(), user.gid());
    ::chmod(path.c_str(), mode);
  };
  auto ownLink = [&](const fs::path& to, const fs::path& link, uid_t uid) {
    fs::create_symlink(to, link);
    ::lchown(link.c_str(), uid, uid == user.uid() ? user.gid() : uid);
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, Result::Missing, "", 0},
      {"owner-only", [&](const fs::path& h) { own(h / "own", 0700); }, Result::Usable, "", 0700},
      {"open to others, tightened", [&](const fs::path& h) { own(h / "own", 0777); },
       Result::Usable, "", 0700},
      {"the user's link to the user's folder, tightened",
       [&](const fs::path& h) {
         own(h / "real", 0755);
         ownLink(h / "real", h / "own", user.uid());
       },
       Result::Usable, "", 0},
      {"another user's folder",
       [&](const fs::path& h) {
         fs::create_directory(h / "own");
         ::chmod((h / "own").c_str(), 0777);
       },
       Result::NotOwned, "it belongs to another user", 0},
      {"another user's link to the user's folder",
       [&](const fs::path& h) {
         own(h / "real", 0700);
         ownLink(h / "real", h / "own", kStranger);
       },
       Result::NotOwned, "it is a symbolic link owned by another user", 0},
      {"the user's link to another user's folder",
       [&](const fs::path& h) {
         fs::create_directory(h / "real");
         ownLink(h / "real", h / "own", user.uid());
       },
       Result::NotOwned, "it belongs to another user", 0},
      {"a file", [&](const fs::path& h) { std::ofstream(h / "own") << "x"; }, Result::NotAFolder,
       "it is not a folder", 0},
      {"the user's link to nothing",
       [&](const fs::path& h) { ownLink(h / "nothing", h / "own", user.uid()); },
       Result::NotAFolder, "it is not a folder", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path home = root / c.what;
    own(home, 0755);
    c.make(home);
    const fs::path folder = home / "own";
    const std::string report = testing::InChild(
        [&] {
          const PrivateFolderCheck check = CheckPrivateFolder(folder);
          return std::to_string(static_cast<int>(check.result)) + " " + check.reason + " " +
                 (check.ok() ? "ok" : check.Message());
        },
        user.uid(), user.gid());
    const std::string message =
        std::string(c.reason).empty()
            ? "ok"
            : "The settings folder \"" + folder.string() + "\" cannot be used: " + c.reason +
                  ". The program starts with default settings and will not save them.";
    EXPECT_EQ(report, std::to_string(static_cast<int>(c.result)) + " " + c.reason + " " + message);
    struct stat st;
    if (c.modeAfter != 0 && ::stat(folder.c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 07777, c.modeAfter);
    }
    if (std::string(c.what).starts_with("the user's link to the user's")) {
      ASSERT_EQ(::stat((home / "real").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
  }
}

}  // namespace
}  // namespace vellumor
