#include "platform/window/WindowSystem.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace vellumor {

bool NativeWayland() {
  // "wayland", "wayland-egl", "wayland-xcomposite-glx" ...
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void SetStaysOnTop(QWidget& window, bool above) {
  // QWidget::setWindowFlag would re-create the native window, which hides it;
  // the window handle's flag only changes the window manager's stacking state.
  if (QWindow* native = window.windowHandle()) {
    native->setFlag(Qt::WindowStaysOnTopHint, above);
  } else {
    window.setWindowFlag(Qt::WindowStaysOnTopHint, above);
  }
}

QString KeepOnTopUnavailableReason() {
  if (CanKeepOnTop()) return QString();
  return QStringLiteral(
      "Not available on this Wayland session: the compositor, not the program, decides which "
      "windows stay on top. Run on X11 or XWayland to keep this window on top.");
}

}  // namespace vellumor
