#pragma once

// The command line's requests to the running program, over its single-
// instance socket (platform/session/SingleInstance.h), the user's own only.
//
//   "convert N\n"  convert the clipboard by mode N   -> "converted\n" or "failed REASON\n"
//   "hidden\n"     a launch with --hidden: nothing to show -> "here\n"

#include <QByteArray>
#include <ostream>

namespace vellumor {

class TForm1;

inline constexpr const char* kHiddenRequest = "hidden\n";

// The running program's answer to a request line; empty for none of ours.
QByteArray AnswerLaunch(TForm1* form, const QByteArray& line);

// --convert MODE: asks the running program, starting one hidden when none
// runs, and waits for the result. 0 once it is on the clipboard; 1 with the
// reason on err. Needs a QCoreApplication.
int ConvertByRunningProgram(int mode, std::ostream& err);

}  // namespace vellumor
