#pragma once

// The program's options, read before Qt sees the command line, so that none
// of Qt's own (-title, -display, -geometry, ...) can take one of ours or its
// value. Ours have two dashes; Qt's keep their one dash and are passed on to
// it, with their values, when the window runs. Anything else that looks like
// an option is refused, before any window and before the settings file is
// read.
//
//   Vellumor                          the window
//   Vellumor --upper [FILE...]        a filter: converted text on standard output
//   Vellumor --convert title          the running program converts the clipboard
//   Vellumor --show | --hidden        the window brought back / started in the tray

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vellumor {

struct CommandLine {
  enum class Request {
    Window,   // the program itself; see show and hidden
    Help,     // --help
    Version,  // --version
    Filter,   // a case option: files or standard input to standard output
    Convert,  // --convert MODE: the clipboard, by the running program
    Refused,  // error says why
  };
  Request request = Request::Window;
  int mode = -1;                              // Filter and Convert: the case mode code
  std::vector<std::string> files;             // Filter: none, or "-", for standard input
  bool noExclusions = false;                  // Filter: --no-exclusions
  std::optional<std::string> exclusionsFile;  // Filter: --exclusions FILE
  bool show = false;                          // Window: --show, as a second launch does
  bool hidden = false;                        // Window: --hidden, started in the notification area
  std::string error;                          // Refused: one line, without the program's name
  // For QApplication: the program's name and Qt's own options.
  std::vector<std::string> qtArguments;
};

CommandLine ReadCommandLine(int argc, const char* const* argv);

// The case mode code of a mode's name ("sentence" .. "toggle"), or -1.
int CaseModeNamed(const std::string& name);

// The text --help writes.
std::string UsageText();

// Answers the requests that need no window: help, version and refusals on
// the spot, the filter by running it (see app/Filter.h). Returns the exit
// status, or nullopt when the program's window is to run.
std::optional<int> AnswerCommandLine(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace vellumor
