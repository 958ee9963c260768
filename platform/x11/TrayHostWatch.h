#pragma once

#include "platform/tray/TrayIcon.h"

class QSocketNotifier;
struct xcb_connection_t;

namespace vellumor {

// The X server's word on the tray host: it
// owns the selection _NET_SYSTEM_TRAY_S<screen>, and the server reports every
// change of that selection's owner, also when the owner's window goes or its
// program ends, on a connection of our own watched from the event loop. Idle,
// it costs nothing: no timer, no request.
//
class X11TrayHostWatch : public TrayHostWatch {
 public:
  // nullptr off X11 (no X display, or one without the XFixes extension).
  static X11TrayHostWatch* Open(QObject* parent);
  ~X11TrayHostWatch() override;

  bool Present() const override { return present_; }

 private:
  explicit X11TrayHostWatch(QObject* parent);
  void readEvents();
  void stop();

  xcb_connection_t* connection_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  unsigned selectionNotify_ = 0;  // the event code of the selection reports
  bool present_ = false;
};

}  // namespace vellumor
