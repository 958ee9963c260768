#pragma once

#include <QObject>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vellumor {

// Raised by a clipboard read that could not get at the clipboard.
class ClipboardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The clipboard operations the program uses. Text passed in and out holds CR LF
// line breaks; the implementation converts to and from the platform's own.
class ClipboardAccess {
 public:
  virtual ~ClipboardAccess() = default;
  // Presence test; never fails.
  virtual bool hasText() = 0;
  // May throw (ClipboardError or anything else).
  virtual std::u16string readText() = 0;
  // The editor's copy of its selection. May throw.
  virtual void writeText(std::u16string_view text) = 0;
  // True when the clipboard's current content was put there by this program.
  virtual bool ownsClipboard() = 0;
};

// QClipboard (CLIPBOARD selection, never the X11 mouse selection).
class QtClipboard : public ClipboardAccess {
 public:
  bool hasText() override;
  std::u16string readText() override;
  void writeText(std::u16string_view text) override;
  bool ownsClipboard() override;
};

// Blocking wait seam (Sleep).
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void Sleep(int milliseconds) = 0;
};

class ThreadSleeper : public Sleeper {
 public:
  void Sleep(int milliseconds) override;
};

constexpr int ClipboardMaxAttempts = 6;
constexpr int ClipboardRetryPauseStep = 250;
inline constexpr const char* kCannotSetClipboard = "Cannot set clipboard";

// Runs attempt until it completes; after each failure waits count x 250 ms;
// the sixth failure raises std::runtime_error("Cannot set clipboard").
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

// JvClipboardMonitor1: reports changes of the CLIPBOARD selection on the UI
// thread while enabled, except changes made by this program's own copy.
class ClipboardMonitor : public QObject {
  Q_OBJECT
 public:
  explicit ClipboardMonitor(ClipboardAccess& clipboard, QObject* parent = nullptr);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }

 signals:
  void changed();  // OnChange

 private:
  ClipboardAccess& clipboard_;
  bool enabled_ = true;
};

}  // namespace vellumor
