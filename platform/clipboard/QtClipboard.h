#pragma once

#include <QObject>

#include "core/ClipboardAccess.h"

namespace vellumor {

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
