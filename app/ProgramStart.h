#pragma once

#include <memory>
#include <optional>

#include "platform/session/Desktop.h"
#include "ui/Pictures.h"

namespace vellumor {

// Around the making of the QApplication: the window system to run on is
// chosen before it (see platform/x11/PlatformChoice.h), and the choice is
// forgotten right after, so that the programs we start choose for themselves.
// BeforeApplication returns the status to end with when no display answers
// (said in one line on stderr): Qt would abort.
std::optional<int> BeforeApplication();
void AfterApplication();

// Work done beside the main thread while it builds the window: the session
// bus connected, the application icon painted. Made once the program knows
// it is the one to run; it waits for both when it goes.
struct WorkAhead {
  SessionBusAhead bus;
  ApplicationIconAhead icon;
};

class SignalBridge;
class SingleInstance;
class TForm1;

// What the program holds for its run besides its windows: its claim on the
// settings file (one program per user and settings file) and the session's
// signals, which end it the way its close button does.
//
//   ProgramClaim claim;
//   if (const auto rc = claim.Claim()) return *rc;  // a second launch
//   ... build the windows ...
//   claim.Attach(form1);
//   app.exec();
//   claim.Ending(form1);  // before the window goes and the file is written
class ProgramClaim {
 public:
  ProgramClaim();
  ~ProgramClaim();

  // Before anything reads the settings file. nullopt: this program runs.
  // Otherwise the status to end with now: 0 when the first program was
  // asked to bring its window back, 1 when it does not answer.
  // hidden: a launch with --hidden, which asks a first program for nothing.
  std::optional<int> Claim(bool hidden = false);
  // A second launch brings the window back, and the command line's other
  // requests are answered (app/Remote.h); a signal closes it as its close
  // button does and ends the loop, also hidden or under a modal box.
  void Attach(TForm1* form);
  // The loop has ended: a signal now ends the program at once, and a new
  // launch waits until the file is written.
  void Ending(TForm1* form);

 private:
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<SignalBridge> signals_;
};

}  // namespace vellumor
