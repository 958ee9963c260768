#include "platform/x11/PlatformChoice.h"

#include <cstdlib>

namespace vellumor {

namespace {
bool& ChoiceMade() {
  static bool made = false;
  return made;
}
}  // namespace

const char* QtPlatformFor(const char* qtPlatform, const char* display) {
  // An empty QT_QPA_PLATFORM is no choice either: Qt takes its default then.
  if (qtPlatform != nullptr && *qtPlatform != '\0') return nullptr;
  if (display == nullptr || *display == '\0') return nullptr;
  return "xcb";
}

void ChooseQtPlatform() {
  if (const char* platform =
          QtPlatformFor(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"))) {
    ::setenv("QT_QPA_PLATFORM", platform, 1);
    ChoiceMade() = true;
  }
}

void ForgetQtPlatformChoice() {
  // Qt has read it; a browser or mail program started from the link bar
  // keeps the session's own choice.
  if (ChoiceMade()) ::unsetenv("QT_QPA_PLATFORM");
  ChoiceMade() = false;
}

}  // namespace vellumor
