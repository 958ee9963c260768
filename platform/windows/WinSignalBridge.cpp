// The session's ways of ending a program that has a console, on Windows:
// Ctrl+C, Ctrl+Break and the console window closed reach the program on a
// thread the system starts for them. The first one is passed to the event
// loop as endRequested(); the handler returns at once for Ctrl+C and
// Ctrl+Break, which leave the process to us, and waits for the program to
// end for a closed console, after which the system ends the process.
//
// A further event while the program is ending ends it at once, as the
// system's own handler would, but not while a file is being written: the
// handler's thread waits for the last EndingHeld to go first.

#include <windows.h>

#include <QMetaObject>
#include <QPointer>
#include <atomic>

#include "platform/session/SignalBridge.h"

namespace vellumor {
namespace {

std::atomic<bool> g_ending{false};
std::atomic<int> g_holds{0};
// Set while a bridge lives; the handler's way to the event loop.
std::atomic<SignalBridge*> g_bridge{nullptr};
// Signalled when the bridge goes: the program's run is over and its file
// written.
HANDLE g_ended = nullptr;

// Longer than the system gives a closed console (5 s) to end: it is the
// system that ends the process then, not this wait.
constexpr DWORD kEndPatienceMs = 10'000;

int SignalOf(DWORD event) { return event == CTRL_C_EVENT ? SIGINT : SIGTERM; }

void WaitForHolds() {
  for (int holds = g_holds.load(); holds > 0; holds = g_holds.load()) g_holds.wait(holds);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  // Logging off and shutting down reach a program with windows as messages,
  // which Qt turns into the commit-data request.
  if (event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) return FALSE;
  if (g_ending.exchange(true)) {
    WaitForHolds();
    // The system's own handler ends the process.
    return FALSE;
  }
  if (SignalBridge* bridge = g_bridge.load()) {
    const int signal = SignalOf(event);
    QMetaObject::invokeMethod(
        bridge, [bridge, signal] { emit bridge->endRequested(signal); }, Qt::QueuedConnection);
  }
  if (event == CTRL_CLOSE_EVENT && g_ended != nullptr) {
    ::WaitForSingleObject(g_ended, kEndPatienceMs);
  }
  return TRUE;
}

}  // namespace

SignalBridge::SignalBridge(QObject* parent) : QObject(parent) {
  g_ending.store(false);
  if (g_ended == nullptr) g_ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::ResetEvent(g_ended);
  g_bridge.store(this);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

SignalBridge::~SignalBridge() {
  g_bridge.store(nullptr);
  if (g_ended != nullptr) ::SetEvent(g_ended);
  // Left installed: a closed console that is waiting in it is let go by the
  // event, and one that comes later ends the process as the system would.
  g_ending.store(true);
}

void SignalBridge::SetEnding() { g_ending.store(true); }

EndingHeld::EndingHeld() { g_holds.fetch_add(1); }

EndingHeld::~EndingHeld() {
  if (g_holds.fetch_sub(1) == 1) g_holds.notify_all();
}

}  // namespace vellumor
