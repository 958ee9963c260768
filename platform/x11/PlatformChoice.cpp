#include "platform/x11/PlatformChoice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vellumor {

namespace {
bool& ChoiceMade() {
  static bool made = false;
  return made;
}
bool Set(const char* value) { return value != nullptr && *value != '\0'; }

bool XDisplayAnswers(const char* display) {
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

// A compositor listens on a socket named by WAYLAND_DISPLAY, relative to
// XDG_RUNTIME_DIR unless absolute; whether it accepts is all that is asked.
bool WaylandDisplayAnswers(const char* display) {
  std::string path = display;
  if (path.front() != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!Set(runtime)) return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answers;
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

std::optional<std::string> UnreachableDisplay() {
  // QT_QPA_PLATFORM may list several, tried in turn; one beside these two
  // needs no display of ours to check.
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  bool tryX = !Set(chosen), tryWayland = !Set(chosen);
  for (std::string_view rest = Set(chosen) ? chosen : ""; !rest.empty();) {
    const std::string_view name = rest.substr(0, rest.find(';'));
    rest.remove_prefix(std::min(rest.size(), name.size() + 1));
    if (name.empty()) continue;
    if (name == "xcb") {
      tryX = true;
    } else if (name.starts_with("wayland")) {
      tryWayland = true;
    } else {
      return std::nullopt;
    }
  }
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (tryX && Set(x) && XDisplayAnswers(x)) return std::nullopt;
  if (tryWayland && Set(wayland) && WaylandDisplayAnswers(wayland)) return std::nullopt;

  std::string tried;
  if (tryX && Set(x)) tried = "the X display \"" + std::string(x) + "\" (DISPLAY)";
  if (tryWayland && Set(wayland)) {
    tried += (tried.empty() ? "" : " nor ") + std::string("the Wayland display \"") + wayland +
             "\" (WAYLAND_DISPLAY)";
  }
  if (tried.empty()) {
    return std::string(
        "Vellumor cannot open its window: no display is set (neither DISPLAY nor "
        "WAYLAND_DISPLAY).");
  }
  return "Vellumor cannot open its window: " + tried + " does not answer.";
}

}  // namespace vellumor
