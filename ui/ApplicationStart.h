#pragma once

namespace vellumor {

// Around the making of the QApplication: the window system to run on is
// chosen before it (see platform/PlatformChoice.h), and the choice is
// forgotten right after, so that the programs we start choose for themselves.
void BeforeApplication();
void AfterApplication();

}  // namespace vellumor
