// The autostart entry's Exec for program paths with the characters the
// desktop entry format reserves: quoted and escaped so that the
// desktop splits it back into the path and "--hidden", and valid for
// desktop-file-validate.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/session/Autostart.h"

namespace vellumor {
namespace {

TEST(Autostart, ExecArgumentsAreQuotedAndEscaped) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/Vellumor", R"("/usr/bin/Vellumor")"},
      {"/opt/my apps/Vellumor", R"("/opt/my apps/Vellumor")"},
      {"/opt/100%/Vellumor", R"("/opt/100%%/Vellumor")"},
      {"/opt/a\"b$c`d/Vellumor", R"("/opt/a\\"b\\$c\\`d/Vellumor")"},
      {"/opt/back\\slash/Vellumor", R"("/opt/back\\\\slash/Vellumor")"},
  };
  for (const auto& [path, exec] : cases) EXPECT_EQ(ExecArgument(path), exec) << path;
}

TEST(Autostart, TheEntryIsWrittenValidAndRemoved) {
  char folder[] = "/tmp/vellumor-autostart-XXXXXX";
  ASSERT_TRUE(::mkdtemp(folder));
  ::setenv("XDG_CONFIG_HOME", folder, 1);
  const std::filesystem::path program = "/opt/odd \"place\" $HOME 50%/Vellumor";
  EXPECT_FALSE(AutostartEnabled("example.vellumor.Vellumor"));
  EXPECT_EQ(SetAutostart("example.vellumor.Vellumor", program, true), std::nullopt);
  const std::filesystem::path entry = AutostartEntryFile("example.vellumor.Vellumor");
  EXPECT_EQ(entry, std::filesystem::path(folder) / "autostart/example.vellumor.Vellumor.desktop");
  EXPECT_TRUE(AutostartEnabled("example.vellumor.Vellumor"));
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), AutostartEntryText(program));
  const std::string validate = "desktop-file-validate '" + entry.string() + "'";
  EXPECT_EQ(std::system(validate.c_str()), 0);
  EXPECT_EQ(SetAutostart("example.vellumor.Vellumor", program, false), std::nullopt);
  EXPECT_FALSE(AutostartEnabled("example.vellumor.Vellumor"));
  // Removing what is not there is no failure.
  EXPECT_EQ(SetAutostart("example.vellumor.Vellumor", program, false), std::nullopt);
  ::unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vellumor
