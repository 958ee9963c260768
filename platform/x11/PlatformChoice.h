#pragma once

// X11 first. Debian's Qt tries Wayland before xcb, so on a Wayland desktop
// with XWayland the program would run as a Wayland client, where the
// clipboard monitor hears of another program's copy only while our window
// has the focus, and a program may neither place its window nor keep it on
// top. Whenever an X display is reachable, and the user has not chosen a
// platform, the program runs on xcb instead.

#include <optional>
#include <string>

namespace vellumor {

// The Qt platform to ask for, or nullptr to leave the choice to Qt.
//   qtPlatform: QT_QPA_PLATFORM's value (nullptr when unset)
//   display: DISPLAY's value (nullptr when unset)
const char* QtPlatformFor(const char* qtPlatform, const char* display);

// Applies QtPlatformFor to this process's environment. Call before the
// QApplication is made, and ForgetQtPlatformChoice once it is, so that the
// programs we start do not inherit a choice the user never made.
void ChooseQtPlatform();
void ForgetQtPlatformChoice();

// Qt aborts when the window system it is to use cannot be reached. Asked
// after ChooseQtPlatform and before the QApplication: nullopt when a display
// answers, or when the platform is one that needs none (offscreen, vnc, ...);
// otherwise the one line that says which display was tried, or that none is
// set.
std::optional<std::string> UnreachableDisplay();

}  // namespace vellumor
