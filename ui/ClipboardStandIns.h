#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vellumor {

class ClipboardAccess;
class ClipboardPickUp;
class ClipboardReader;
class RetryClock;
class Sleeper;

// The main window's clipboard stand-ins: the clipboard, the waits of the
// retry scheme, and the pick-up that reads the clipboard's text for the
// editor. A part given by the caller is used (and must outlive these);
// a missing one is made: for the system clipboard its own reader and the
// event loop's clock, for a caller's clipboard a direct reader on the
// sleeper's time.
class ClipboardStandIns {
 public:
  using TakeText = std::function<void(std::u16string text)>;
  ClipboardStandIns(ClipboardAccess* clipboard, Sleeper* sleeper, ClipboardReader* reader,
                    RetryClock* clock, TakeText take);
  ~ClipboardStandIns();

  ClipboardAccess& Clipboard() const { return *clipboard_; }
  Sleeper& Waits() const { return *sleeper_; }
  ClipboardPickUp& PickUp() const { return *pickUp_; }
  // A copy of ours has been made. One made while a read was under way is
  // newer than what the read brings, which then never reaches the editor.
  void NoteOwnCopy() { ++ownCopies_; }

 private:
  std::unique_ptr<ClipboardAccess> ownClipboard_;
  std::unique_ptr<Sleeper> ownSleeper_;
  std::unique_ptr<ClipboardReader> ownReader_;
  std::unique_ptr<RetryClock> ownClock_;
  ClipboardAccess* clipboard_;
  Sleeper* sleeper_;
  std::unique_ptr<ClipboardPickUp> pickUp_;
  // Copies of ours, in all and when the pick-up under way began.
  int ownCopies_ = 0;
  int ownCopiesAtPickUp_ = 0;
};

}  // namespace vellumor
