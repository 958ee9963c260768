/*
 * Both functions just forward to the Qt platform choice.
 */
#include "ui/ApplicationStart.h"

#include "platform/PlatformChoice.h"

namespace vellumor {

void BeforeApplication() { ChooseQtPlatform(); }

void AfterApplication() { ForgetQtPlatformChoice(); }

}  // namespace vellumor
