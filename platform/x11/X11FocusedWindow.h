#pragma once

#include <xcb/xcb.h>

#include <string>

#include "platform/x11/X11Link.h"

namespace vellumor {

// The window that has the focus, as the window manager names it, and what
// the conversion needs to know of its program.
struct FocusedWindow {
  xcb_window_t window = XCB_NONE;
  xcb_window_t leader = XCB_NONE;   // WM_CLIENT_LEADER, when set
  int pid = 0;                      // _NET_WM_PID, 0 when not set
  std::string instance, className;  // WM_CLASS
  bool terminal = false;
};

FocusedWindow ReadFocusedWindow(X11Link& link);

// Whether owner (a selection owner's window) belongs to the focused program:
// made by the same client, or the same leader or process says so.
bool OwnedByFocused(X11Link& link, const FocusedWindow& focused, xcb_window_t owner);

// The terminal test on its own: a known terminal's class, or a process that
// holds a pseudo-terminal's master open, or neither to be told.
bool IsTerminalClass(const std::string& instance, const std::string& className);
bool ProcessHoldsPseudoTerminal(int pid);

}  // namespace vellumor
