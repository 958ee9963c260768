#pragma once

// The window system on Windows is Windows: Qt's choice, which is left to it.
// Only a choice made for another system is put aside: under Wine the program
// inherits the Linux session's environment, where QT_QPA_PLATFORM may name
// xcb or wayland, which Qt for Windows does not have and would abort on.

#include <optional>
#include <string>

namespace vellumor {

// What QT_QPA_PLATFORM is to hold instead of qtPlatform (nullptr when
// unset), or nullopt to leave it as it is. Of a list ("a;b"), the entries
// this build carries are kept; with none of them left, "windows".
std::optional<std::string> QtPlatformFor(const char* qtPlatform);

// As on X11 (platform/x11/PlatformChoice.h): applied before the
// QApplication is made and forgotten right after, so that programs we start
// see the value the session gave us.
void ChooseQtPlatform();
void ForgetQtPlatformChoice();

// Windows always has a desktop for a program started in it: nullopt.
std::optional<std::string> UnreachableDisplay();

}  // namespace vellumor
