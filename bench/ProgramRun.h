#pragma once

#include <QString>

namespace vellumor::bench {

// Another program of the benchmarks, started and watched from outside as a
// user's desktop sees it.
//
// MsToWindowMapped: from the start of the program to its first window being
// managed by the window manager and mapped (learned from the X server's
// reports, not by polling), -1 if that did not happen within the time given.
// The program is killed afterwards, and the call returns once the window
// manager has let its window go, so that the next start begins on a desktop
// that no longer lists it. The calling program's event loop keeps
// running meanwhile, so a program that asks it for the clipboard is answered.
double MsToWindowMapped(const QString& program, int timeoutMs = 20000);

// Wake-ups of a running program: the context switches of all its threads.
long ContextSwitches(long long pid);

}  // namespace vellumor::bench
