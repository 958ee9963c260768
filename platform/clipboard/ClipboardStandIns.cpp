#include "platform/clipboard/ClipboardStandIns.h"

#include <QApplication>
#include <QGuiApplication>
#include <QString>
#include <utility>

#include "core/ClipboardAccess.h"
#include "core/ClipboardRetry.h"
#include "platform/clipboard/QtClipboard.h"
#include "platform/session/QtClock.h"
#include "platform/window/ErrorBox.h"
#ifdef _WIN32
#include "platform/windows/WinClipboardReader.h"
#else
#include "platform/x11/X11ClipboardReader.h"
#endif

namespace vellumor {

std::unique_ptr<ClipboardReader> OpenSystemClipboardReader(ClipboardAccess& clipboard) {
#ifdef _WIN32
  (void)clipboard;
  return std::make_unique<WinClipboardReader>();
#else
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    if (std::unique_ptr<X11ClipboardReader> x11 = X11ClipboardReader::Open()) return x11;
  }
  return std::make_unique<DirectClipboardReader>(clipboard);
#endif
}

ClipboardStandIns::ClipboardStandIns(ClipboardAccess* clipboard, Clock* clock,
                                     ClipboardReader* reader, TakeText take) {
  const bool system = !clipboard;
  // A reader straight through the clipboard answers from inside its start,
  // so spacing its reads would only be a blocking wait before every pick-up.
  const bool readsBlock = !system && !reader;
  if (!clipboard) {
    ownClipboard_ = std::make_unique<QtClipboard>();
    clipboard = ownClipboard_.get();
  }
  if (!clock) {
    ownClock_ = std::make_unique<QtClock>();
    clock = ownClock_.get();
  }
  if (!reader) {
    ownReader_ = system ? OpenSystemClipboardReader(*clipboard)
                        : std::make_unique<DirectClipboardReader>(*clipboard);
    reader = ownReader_.get();
  }
  clipboard_ = clipboard;
  clock_ = clock;
  pickUp_ = std::make_unique<ClipboardPickUp>(
      *reader, *clock,
      ClipboardPickUp::Hooks{[this, take = std::move(take)](std::u16string text) {
                               if (ownCopies_ != ownCopiesAtPickUp_ && clipboard_->ownsClipboard())
                                 return;
                               take(std::move(text));
                             },
                             [] { ShowErrorBox(QLatin1String(kCannotSetClipboard)); },
                             [this] { ownCopiesAtPickUp_ = ownCopies_; },
                             [](bool on) {
                               // Over every control: the editor's own pointer
                               // would hide a window's.
                               if (on)
                                 QApplication::setOverrideCursor(Qt::BusyCursor);
                               else
                                 QApplication::restoreOverrideCursor();
                             }},
      readsBlock ? 0 : ClipboardPickUpSpacing);
}

// A read still under way must not reach the editor as it goes, so the
// pick-up goes first.
ClipboardStandIns::~ClipboardStandIns() { pickUp_.reset(); }

}  // namespace vellumor
