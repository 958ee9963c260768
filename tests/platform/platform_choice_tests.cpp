// X11 first: the platform the program asks Qt for, from the environment.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/x11/PlatformChoice.h"

namespace vellumor {
namespace {

TEST(PlatformChoiceTest, XcbOnlyWhenAnXDisplayIsThereAndNothingWasChosen) {
  struct Case {
    const char* qtPlatform;
    const char* display;
    const char* chosen;
  } const cases[] = {
      {nullptr, ":0", "xcb"},        // Wayland desktop with XWayland
      {"", ":1", "xcb"},             // set but empty: no choice
      {nullptr, nullptr, nullptr},   // native Wayland, or no display at all
      {nullptr, "", nullptr},        // DISPLAY empty
      {"wayland", ":0", nullptr},    // the user's choice stands
      {"offscreen", ":0", nullptr},  //
      {"xcb", nullptr, nullptr},     //
  };
  for (const Case& c : cases) {
    const char* chosen = QtPlatformFor(c.qtPlatform, c.display);
    EXPECT_STREQ(chosen, c.chosen)
        << "QT_QPA_PLATFORM=" << (c.qtPlatform ? c.qtPlatform : "(unset)")
        << " DISPLAY=" << (c.display ? c.display : "(unset)");
  }
}

// The choice reaches Qt through the environment and leaves it again, so that
// a browser or mail program started later keeps the session's own choice;
// a choice of the user's stays for them.
TEST(PlatformChoiceTest, AChoiceOfOursIsForgottenOnceQtHasReadIt) {
  struct Case {
    const char* qtPlatform;
    const char* display;
    const char* whileChosen;
    const char* afterwards;
  } const cases[] = {
      {nullptr, ":0", "xcb", nullptr},
      {"wayland", ":0", "wayland", "wayland"},
      {nullptr, nullptr, nullptr, nullptr},
  };
  const auto set = [](const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  };
  const auto get = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "(unset)";
  };
  const auto text = [](const char* v) -> std::string { return v ? v : "(unset)"; };
  for (const Case& c : cases) {
    set("QT_QPA_PLATFORM", c.qtPlatform);
    set("DISPLAY", c.display);
    ChooseQtPlatform();
    EXPECT_EQ(get("QT_QPA_PLATFORM"), text(c.whileChosen)) << text(c.qtPlatform);
    ForgetQtPlatformChoice();
    EXPECT_EQ(get("QT_QPA_PLATFORM"), text(c.afterwards)) << text(c.qtPlatform);
  }
}

}  // namespace
}  // namespace vellumor
