#pragma once

#include "platform/BackgroundJob.h"

namespace vellumor {

// Connects to the session bus on a thread of its own while the main thread
// builds the window. The first caption set asks the accessibility bridge,
// and the notification area's check asks the bus too; both then find the
// connection made instead of waiting for it, and where the session has no
// bus, for libdbus to try starting one. Made after the application and gone
// before it.
class SessionBusAhead {
 public:
  SessionBusAhead();

 private:
  BackgroundJob job_;
};

}  // namespace vellumor
