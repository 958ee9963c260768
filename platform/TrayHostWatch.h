#pragma once

#include <QObject>

class QSocketNotifier;
struct xcb_connection_t;

namespace vellumor {

// Whether a notification area (a tray host) is running, learned from the X
// server as it happens rather than by asking again and again: the tray host
// owns the selection _NET_SYSTEM_TRAY_S<screen>, and the server reports every
// change of that selection's owner, also when the owner's window goes or its
// program ends, on a connection of our own watched from the event loop. Idle,
// it costs nothing: no timer, no request.
//
// Off X11 (no X display, or one without the XFixes extension) Watching() is
// false and nothing is reported.
class TrayHostWatch : public QObject {
  Q_OBJECT
 public:
  explicit TrayHostWatch(QObject* parent = nullptr);
  ~TrayHostWatch() override;

  bool Watching() const { return connection_ != nullptr; }
  bool Present() const { return present_; }

 signals:
  // The tray host came or went.
  void presentChanged(bool present);

 private:
  void readEvents();
  void stop();

  xcb_connection_t* connection_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  unsigned selectionNotify_ = 0;  // the event code of the selection reports
  bool present_ = false;
};

}  // namespace vellumor
