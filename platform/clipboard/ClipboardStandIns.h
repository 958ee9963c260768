#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vellumor {

class ClipboardAccess;
class ClipboardPickUp;
class ClipboardReader;
class Clock;

// The reader for the window system the program runs on: on X11 one that
// never holds up the event loop, and on Windows one on threads of its own;
// elsewhere (Wayland) one through clipboard.
std::unique_ptr<ClipboardReader> OpenSystemClipboardReader(ClipboardAccess& clipboard);

// The main window's clipboard stand-ins: the clipboard, the clock of the
// retry scheme, and the pick-up that reads the clipboard's text for the
// editor. A part given by the caller is used (and must outlive these); a
// missing one is made: the system clipboard with its own reader, the event
// loop's clock, and for a caller's clipboard a reader straight through it.
class ClipboardStandIns {
 public:
  using TakeText = std::function<void(std::u16string text)>;
  ClipboardStandIns(ClipboardAccess* clipboard, Clock* clock, ClipboardReader* reader,
                    TakeText take);
  ~ClipboardStandIns();

  ClipboardAccess& Clipboard() const { return *clipboard_; }
  Clock& Time() const { return *clock_; }
  ClipboardPickUp& PickUp() const { return *pickUp_; }
  // A copy of ours has been made. One made while a read was under way is
  // newer than what the read brings, which then never reaches the editor.
  void NoteOwnCopy() { ++ownCopies_; }

 private:
  std::unique_ptr<ClipboardAccess> ownClipboard_;
  std::unique_ptr<Clock> ownClock_;
  std::unique_ptr<ClipboardReader> ownReader_;
  ClipboardAccess* clipboard_;
  Clock* clock_;
  std::unique_ptr<ClipboardPickUp> pickUp_;
  // Copies of ours, in all and when the pick-up under way began.
  int ownCopies_ = 0;
  int ownCopiesAtPickUp_ = 0;
};

}  // namespace vellumor
