#include "platform/shortcuts/GlobalShortcuts.h"

#include <QGuiApplication>
#include <QtGlobal>

#ifndef _WIN32
#include "platform/x11/X11GlobalShortcuts.h"
#endif

namespace vellumor {

namespace {

// Where no X server can be reached, and on Windows: no key can be held,
// nothing converts.
class NoGlobalShortcuts : public GlobalShortcuts {
 public:
  ShortcutGrabs SetKeys(const GlobalShortcutKeys& keys) override {
    ShortcutGrabs grabs{};
    for (int i = 0; i < kGlobalShortcutCount; ++i)
      grabs[i] = keys[i].isEmpty() ? ShortcutGrab::Off : ShortcutGrab::NotPossible;
    return grabs;
  }
  void SetConvert(Convert) override {}
  RoundEnd ConvertInPlace(int mode) override {
    emit roundEnded(mode, RoundEnd::NoTarget);
    return RoundEnd::NoTarget;
  }
  bool ClipboardIsRounds() override { return false; }
};

bool WaylandSession() {
  return qgetenv("XDG_SESSION_TYPE") == "wayland" ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

std::unique_ptr<GlobalShortcuts> OpenGlobalShortcuts() {
#ifndef _WIN32
  // Under Wayland the X server is XWayland: its keys reach us only while one
  // of its windows has the focus, which is still worth having.
  if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
    if (auto x11 = X11GlobalShortcuts::Open()) return x11;
  }
#endif
  return std::make_unique<NoGlobalShortcuts>();
}

bool GlobalShortcutsOffered() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

QString GlobalShortcutsSessionNote() {
  if (!WaylandSession()) return {};
  return QStringLiteral(
      "This is a Wayland session: these shortcuts act only while a window of an X11 program "
      "has the focus. For every window, bind a command such as \"Vellumor --convert upper\" "
      "to a key in the desktop's own keyboard shortcut settings (modes: sentence, lower, upper, "
      "title, toggle).");
}

GlobalShortcutKeys DefaultGlobalShortcutKeys() {
  GlobalShortcutKeys keys;
  for (int i = 0; i < kGlobalShortcutCount; ++i)
    keys[i] = QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier,
                                           static_cast<Qt::Key>(Qt::Key_1 + i)));
  return keys;
}

}  // namespace vellumor
