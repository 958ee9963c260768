// Where Vellumor.xml lives: beside the program when that can work, in the
// user's configuration folder when it cannot. The cases that need a folder
// the user cannot write (a file beside the program in it, or none) run as an
// ordinary user in tests/desktop/desktop_package_tests.sh; here the
// program's folder is writable or missing, which holds for root as well.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "settings/SettingsLocation.h"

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

}  // namespace
}  // namespace vellumor
