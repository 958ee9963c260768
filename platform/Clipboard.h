#pragma once

#include <QObject>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Sleep.h"

namespace vellumor {

// Raised by a clipboard access that could not get at the clipboard.
class ClipboardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The clipboard operations the program uses, plain text only. Text passed in
// and out holds CR LF line breaks, as the editor does; an implementation
// converts to and from the platform's own convention at its boundary.
class ClipboardAccess {
 public:
  virtual ~ClipboardAccess() = default;
  // Presence test: true when any text form is on the clipboard, an empty text
  // included. Never fails.
  virtual bool hasText() = 0;
  // The clipboard's text up to its first zero code unit, line breaks as CR LF;
  // empty when no text form can be had. May throw (ClipboardError or
  // anything else); the retry scheme catches whatever it is.
  virtual std::u16string readText() = 0;
  // Puts text on the clipboard. May throw.
  virtual void writeText(std::u16string_view text) = 0;
  // True when the clipboard's current content was put there by this program.
  virtual bool ownsClipboard() = 0;
  // True while writeText is running. A platform may report the change of our
  // own write from inside the write, before ownership is settled.
  virtual bool writing() const { return false; }
};

// The system clipboard through QClipboard, its Clipboard mode only (never the
// X11 mouse selection). On X11 and Wayland the text written gets LF line
// breaks, which is what other programs there expect; Qt on Windows turns them
// into CR LF itself. Reading never throws: QClipboard cannot report failure,
// it gives an empty text instead.
class QtClipboard : public ClipboardAccess {
 public:
  bool hasText() override;
  std::u16string readText() override;
  void writeText(std::u16string_view text) override;
  bool ownsClipboard() override;
  bool writing() const override { return writing_ > 0; }

 private:
  int writing_ = 0;
};

constexpr int ClipboardMaxAttempts = 6;
constexpr int ClipboardRetryPauseStep = 250;  // milliseconds
inline constexpr const char* kCannotSetClipboard = "Cannot set clipboard";

// One clipboard access: runs attempt until it completes. Each failure (any
// exception) is dropped and followed by a wait of failures x 250 ms; the
// sixth failure raises std::runtime_error("Cannot set clipboard") instead, so
// the waits are 250, 500, 750, 1000, 1250 ms. Every call keeps its own count,
// also when accesses nest (a copy run from inside a pick-up's attempt).
template <class Attempt>
void WithClipboardRetry(Sleeper& sleeper, Attempt&& attempt) {
  int failed = 0;
  bool done = false;
  while (!done) {
    try {
      attempt();
      done = true;
    } catch (...) {
      ++failed;
      if (failed >= ClipboardMaxAttempts) throw std::runtime_error(kCannotSetClipboard);
      sleeper.Sleep(failed * ClipboardRetryPauseStep);
    }
  }
}

// JvClipboardMonitor1: emits changed() on the user-interface thread, from the
// event loop, after each change of the clipboard made by another program
// while enabled. Only the clipboard counts: X11's mouse selection does not.
// A change made by this program's own write never emits, whether Qt reports
// it from inside the write or later from the queue. Enabling does not report
// the current content. Handlers of changed() run guarded (see ErrorBox.h): an
// error escaping them is shown in the error box.
class ClipboardMonitor : public QObject {
  Q_OBJECT
 public:
  explicit ClipboardMonitor(ClipboardAccess& clipboard, QObject* parent = nullptr);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }

 signals:
  void changed();  // OnChange

 private:
  void reported();

  ClipboardAccess& clipboard_;
  bool enabled_ = true;
};

}  // namespace vellumor
