#include "platform/WindowSystem.h"

#include <QGuiApplication>

namespace vellumor {

bool NativeWayland() {
  // "wayland", "wayland-egl", "wayland-xcomposite-glx" ...
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace vellumor
