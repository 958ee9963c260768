#pragma once

#include <QObject>
#include <array>
#include <csignal>

class QSocketNotifier;

namespace vellumor {

// The session's ways of ending a program on Linux: SIGTERM (a logout, a
// shutdown, systemctl --user stop), SIGINT (Ctrl+C) and SIGHUP (the terminal
// closed). Instead of ending the process on the spot, the first of them
// reaches the event loop as endRequested(), so that the program can end the
// way its close button ends it and keep what the user did.
//
// Once one has been taken the program is ending, and a further signal ends it
// at once, as that signal's default would: a close that hangs cannot keep a
// logout waiting. SetEnding() says the same for an end that came another way.
//
// One bridge for the process; it takes the three signals over for its life
// and gives the previous handlers back when destroyed.
//
// On Windows the console's events stand for the signals (Ctrl+C, Ctrl+Break,
// the console window closed); the end of a session comes through Qt's
// commit-data request instead (see platform/windows/WinSignalBridge.cpp).
//
// Ending at once must not cut a file in half: while an EndingHeld lives (the
// settings file being written), such a signal waits for it, whichever thread
// it reaches, and ends the program as soon as the last hold goes.
class SignalBridge : public QObject {
  Q_OBJECT
 public:
#ifndef _WIN32
  static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};
#endif

  explicit SignalBridge(QObject* parent = nullptr);
  ~SignalBridge() override;
  SignalBridge(const SignalBridge&) = delete;
  SignalBridge& operator=(const SignalBridge&) = delete;

  // The program is ending already: from now on a signal ends it at once.
  void SetEnding();

 signals:
  void endRequested(int signal);

 private:
#ifndef _WIN32
  void Drain();

  int readFd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::array<struct sigaction, kSignals.size()> previous_{};
#endif
};

// Held around a write that must be whole once begun. Nests; costs two
// atomic operations. Without a bridge, or before the program is ending, it
// changes nothing: the first signal only tells the event loop.
//
//   { EndingHeld held; file.Flush(); }  // a second SIGTERM waits for this
class EndingHeld {
 public:
  EndingHeld();
  ~EndingHeld();
  EndingHeld(const EndingHeld&) = delete;
  EndingHeld& operator=(const EndingHeld&) = delete;
};

}  // namespace vellumor
