#pragma once

#include "platform/Sleep.h"

namespace vellumor {

// The real wait: blocks the calling thread.
class ThreadSleeper : public Sleeper {
 public:
  void Sleep(int milliseconds) override;
};

}  // namespace vellumor
