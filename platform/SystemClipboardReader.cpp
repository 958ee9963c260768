/*
 * Picks the clipboard reader by the Qt platform in use.
 */
#include "platform/SystemClipboardReader.h"

#include <QGuiApplication>

#include "platform/DirectClipboardReader.h"
#include "platform/X11ClipboardReader.h"

namespace vellumor {

std::unique_ptr<ClipboardReader> OpenSystemClipboardReader(ClipboardAccess& clipboard) {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    // When Open gives null, control falls through to the direct reader, on xcb too.
    if (std::unique_ptr<X11ClipboardReader> x11 = X11ClipboardReader::Open()) return x11;
  }
  return std::make_unique<DirectClipboardReader>(clipboard);
}

}  // namespace vellumor
