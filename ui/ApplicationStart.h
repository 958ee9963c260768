#pragma once

#include "platform/SessionBusAhead.h"
#include "ui/Pictures.h"

namespace vellumor {

// Around the making of the QApplication: the window system to run on is
// chosen before it (see platform/PlatformChoice.h), and the choice is
// forgotten right after, so that the programs we start choose for themselves.
void BeforeApplication();
void AfterApplication();

// Work done beside the main thread while it builds the window: the session
// bus connected, the application icon painted. Made once the program knows
// it is the one to run; it waits for both when it goes.
struct WorkAhead {
  SessionBusAhead bus;
  ApplicationIconAhead icon;
};

}  // namespace vellumor
