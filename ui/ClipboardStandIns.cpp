#include "ui/ClipboardStandIns.h"

#include <QApplication>
#include <QString>
#include <utility>

#include "platform/ClipboardAccess.h"
#include "platform/ClipboardPickUp.h"
#include "platform/ClipboardRetry.h"
#include "platform/DirectClipboardReader.h"
#include "platform/ErrorBox.h"
#include "platform/QtClipboard.h"
#include "platform/QtRetryClock.h"
#include "platform/SleeperClock.h"
#include "platform/SystemClipboardReader.h"
#include "platform/ThreadSleeper.h"

namespace vellumor {

ClipboardStandIns::ClipboardStandIns(ClipboardAccess* clipboard, Sleeper* sleeper,
                                     ClipboardReader* reader, RetryClock* clock, TakeText take) {
  const bool system = !clipboard;
  if (!clipboard) {
    ownClipboard_ = std::make_unique<QtClipboard>();
    clipboard = ownClipboard_.get();
  }
  if (!sleeper) {
    ownSleeper_ = std::make_unique<ThreadSleeper>();
    sleeper = ownSleeper_.get();
  }
  if (!reader) {
    ownReader_ = system ? OpenSystemClipboardReader(*clipboard)
                        : std::make_unique<DirectClipboardReader>(*clipboard);
    reader = ownReader_.get();
  }
  const bool sleeperClock = !clock && !system;
  if (!clock) {
    if (system)
      ownClock_ = std::make_unique<QtRetryClock>();
    else
      ownClock_ = std::make_unique<SleeperClock>(*sleeper);
    clock = ownClock_.get();
  }
  clipboard_ = clipboard;
  sleeper_ = sleeper;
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
      // On a sleeper's clock the spacing would be a blocking wait before every
      // pick-up; the reads there block anyway, so it would pace nothing.
      sleeperClock ? 0 : ClipboardPickUpSpacing);
}

// A read still under way must not reach the editor as it goes, so the
// pick-up goes first.
ClipboardStandIns::~ClipboardStandIns() { pickUp_.reset(); }

}  // namespace vellumor
