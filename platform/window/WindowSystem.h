#pragma once

#include <QString>

class QWidget;

// What the window system lets a program do with its own windows. On X11 the
// window manager honours a program's position and stacking requests; a
// Wayland compositor leaves both to itself, so there the program neither
// restores where its window stood nor keeps it on top.

namespace vellumor {

// Running as a native Wayland client (no X display was reachable).
bool NativeWayland();

// The window may be asked to stay above other windows.
inline bool CanKeepOnTop() { return !NativeWayland(); }
// The window may be put at a position of the program's choosing.
inline bool CanPlaceWindows() { return !NativeWayland(); }

// Keeps a top-level window above the other windows, or lets it go back among
// them, without hiding it.
void SetStaysOnTop(QWidget& window, bool above);
// Why no window can be kept on top on this desktop, for the user; empty
// when one can.
QString KeepOnTopUnavailableReason();

}  // namespace vellumor
