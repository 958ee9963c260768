// The Qt platform a Windows program asks for, from what its environment
// says: a Linux session's choice, inherited through Wine, is put aside.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/windows/PlatformChoice.h"

namespace vellumor {
namespace {

TEST(WindowsPlatformChoice, ForeignPlatformsArePutAside) {
  struct Case {
    const char* inherited;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"windows", std::nullopt},
      {"windows:darkmode=1", std::nullopt},
      {"xcb", "windows"},
      {"wayland;xcb", "windows"},
      {"xcb;windows:fontengine=freetype", "windows:fontengine=freetype"},
      {"offscreen", "windows"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QtPlatformFor(c.inherited), c.chosen) << (c.inherited ? c.inherited : "(unset)");
  }
}

}  // namespace
}  // namespace vellumor
