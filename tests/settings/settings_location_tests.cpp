// Where Vellumor.xml lives: beside the program when that can work, in the
// user's configuration folder when it cannot. The cases that need a folder
// the user cannot write (a file beside the program in it, or none) run as an
// ordinary user in tests/desktop/desktop_package_tests.sh; here the
// program's folder is writable or missing, which holds for root as well.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "settings/FileSystem.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsLocation.h"
#include "tests/settings/settings_test_support.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;

class SettingsLocationTest : public ::testing::Test {
 protected:
  void SetUp() override { root = temp.path(); }

  EnvironmentLookup Env(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
      const auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  }

  testing::TempFolder temp;
  fs::path root;
};

TEST_F(SettingsLocationTest, BesideTheProgramWhenItsFolderIsWritable) {
  const SettingsLocation place =
      SettingsFolderFor(root, Env({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}));
  EXPECT_EQ(place.folder, root);
  EXPECT_FALSE(place.perUser);
}

#ifndef _WIN32
// The XDG base directories, modes, owners and links of POSIX.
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

#endif

#ifdef _WIN32
// The known folders of a Windows machine, laid out under root.
class WindowsFoldersTest : public SettingsLocationTest {
 protected:
  void SetUp() override {
    SettingsLocationTest::SetUp();
    files::SetKnownFolderLookup([this](files::KnownFolder known) -> std::optional<fs::path> {
      switch (known) {
        case files::KnownFolder::ProgramFiles:
          return root / "Program Files";
        case files::KnownFolder::ProgramFilesX86:
          return root / "Program Files (x86)";
        case files::KnownFolder::RoamingAppData:
          return root / "AppData" / "Roaming";
        case files::KnownFolder::LocalAppData:
          return root / "AppData" / "Local";
      }
      return std::nullopt;
    });
  }
  void TearDown() override { files::SetKnownFolderLookup({}); }
};

// Installed under a program files folder (the installer's place, any depth,
// any case): the user's roaming folder, also where a file was left beside
// the program. Anywhere else the copy is a portable one and keeps its
// settings beside itself where a file can be made; nothing is left of the
// file made to find out.
TEST_F(WindowsFoldersTest, AnInstalledCopyUsesAppDataAPortableOneItsOwnFolder) {
  testing::WriteBytes(root / "plain-file", "x");
  struct Case {
    fs::path programFolder;
    bool made;  // false: no folder there, nor can one be
    bool fileLeftBeside;
    bool perUser;
  } const cases[] = {
      {root / "Program Files" / "Vellumor", true, false, true},
      {root / "Program Files" / "Vellumor", true, true, true},
      {root / "program files (X86)" / "Vellumor" / "bin", true, false, true},
      {root / "Program Files Extra" / "Vellumor", true, false, false},
      {root / "Vellumor", true, false, false},
      {root / "Vellumor", true, true, false},
      {root / "plain-file" / "Vellumor", false, false, true},
      {root / "no" / "such" / "folder", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programFolder.string() + (c.fileLeftBeside ? ", a file beside" : ""));
    if (c.made) fs::create_directories(c.programFolder);
    if (c.fileLeftBeside) testing::WriteBytes(c.programFolder / "Vellumor.xml", "<Configuration/>");
    const std::vector<std::string> before =
        c.made ? testing::Names(c.programFolder) : std::vector<std::string>{};
    const SettingsLocation place = SettingsFolderFor(c.programFolder);
    EXPECT_EQ(place.perUser, c.perUser);
    EXPECT_EQ(place.folder,
              c.perUser ? root / "AppData" / "Roaming" / "Vellumor" : c.programFolder);
    if (c.made) {
      EXPECT_EQ(testing::Names(c.programFolder), before);
      fs::remove(c.programFolder / "Vellumor.xml");
    }
  }
  EXPECT_EQ(UserStateFolder(), root / "AppData" / "Local" / "Vellumor");
}

// The installed copy's folder is made when the settings are first written,
// and is the user's own then.
TEST_F(WindowsFoldersTest, TheUsersFolderIsMadeAtTheFirstSaveAndIsTheirs) {
  fs::create_directories(root / "Program Files" / "Vellumor");
  const SettingsLocation place = SettingsFolderFor(root / "Program Files" / "Vellumor");
  ASSERT_TRUE(place.perUser);
  EXPECT_EQ(CheckPrivateFolder(place.folder).result, PrivateFolderCheck::Result::Missing);
  SettingsFile file(place.folder);
  ASSERT_EQ(file.Reload(), std::nullopt);
  EXPECT_EQ(FlushSettingsFile(file, place.perUser), std::nullopt);
  EXPECT_TRUE(fs::exists(root / "AppData" / "Roaming" / "Vellumor" / "Vellumor.xml"));
  const PrivateFolderCheck check = CheckPrivateFolder(place.folder);
  EXPECT_EQ(check.result, PrivateFolderCheck::Result::Usable) << check.Message();
}

// The machine's own known folders, as SHGetKnownFolderPath gives them.
TEST_F(SettingsLocationTest, TheSystemsProgramFilesFolderIsAnInstalledOne) {
  const std::optional<fs::path> programFiles =
      files::KnownFolderPath(files::KnownFolder::ProgramFiles);
  const std::optional<fs::path> roaming =
      files::KnownFolderPath(files::KnownFolder::RoamingAppData);
  ASSERT_TRUE(programFiles && roaming);
  const SettingsLocation place = SettingsFolderFor(*programFiles / "Vellumor");
  EXPECT_TRUE(place.perUser);
  EXPECT_EQ(place.folder, *roaming / "Vellumor");
}

// Paths given with forward slashes, as Qt gives them, reach the user with
// the system's backslashes.
TEST_F(SettingsLocationTest, MessagesNameFilesWithBackslashes) {
  testing::WriteBytes(root / "plain-file", "x");
  const fs::path slashed(root.generic_string() + "/plain-file");
  SettingsFile file(slashed / "bin");
  ASSERT_EQ(file.Reload(), std::nullopt);
  const std::optional<SettingsProblem> problem = file.Flush();
  ASSERT_TRUE(problem.has_value());
  const std::string expected = files::Utf8(root) + "\\plain-file\\bin\\Vellumor.xml";
  EXPECT_EQ(problem->fileName, expected);
  EXPECT_EQ(problem->Message().find('/'), std::string::npos) << problem->Message();
  const PrivateFolderCheck check = CheckPrivateFolder(slashed);
  EXPECT_EQ(check.result, PrivateFolderCheck::Result::NotAFolder);
  EXPECT_NE(check.Message().find(files::Utf8(root) + "\\plain-file\""), std::string::npos)
      << check.Message();
}
#endif

}  // namespace
}  // namespace vellumor
