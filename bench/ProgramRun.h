#pragma once

#include <QString>
#include <map>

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

// The context switches of each thread of a running program, by thread id.
using ThreadSwitches = std::map<long, long>;
ThreadSwitches ContextSwitches(long long pid);

// Wake-ups between two readings of the same program: the context switches
// of the threads there at the second, and one for each thread gone by then,
// which woke to end (a thread pool's idle threads do, well after the start).
// A sum over the threads alone would drop a gone thread's whole count.
long WakeUps(const ThreadSwitches& before, const ThreadSwitches& after);

}  // namespace vellumor::bench
