#pragma once

// The process's start on Windows, without Qt: what the command line's and the
// filter's code needs before any window, and the console of a GUI program.

#include <filesystem>
#include <string>
#include <vector>

namespace vellumor {

// The command line's arguments in UTF-8, the program's name first: the
// narrow argv of main holds the system's code page, which cannot name every
// file.
std::vector<std::string> Utf8Arguments();

// The running program file, by its full path.
std::filesystem::path ProgramFile();

// A GUI program has no console of its own: standard input, output and error
// that the starting program did not redirect (to a file or a pipe) go to the
// console the program was started from, when there is one. Redirected ones
// are left as they are; started from Explorer, none is opened.
void UseParentConsole();

// Whether the last failed write of this thread went to a pipe whose reader
// has gone: the C runtime names that EPIPE or, under Wine, EINVAL.
bool WriteHitClosedPipe();

}  // namespace vellumor
