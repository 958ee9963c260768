#pragma once

#include <cstdint>

#include "platform/RetryClock.h"
#include "platform/Sleep.h"

namespace vellumor {

// A clock whose timers are the Sleeper's waits: After blocks for the time and
// then runs its function. The time is the sum of the waits so far, so a
// recording Sleeper sees exactly the waits the retry scheme asks for.
class SleeperClock : public RetryClock {
 public:
  explicit SleeperClock(Sleeper& sleeper) : sleeper_(sleeper) {}
  std::int64_t NowMs() override { return now_; }
  void After(int ms, std::function<void()> fn) override;
  void Stop() override {}

 private:
  Sleeper& sleeper_;
  std::int64_t now_ = 0;
};

}  // namespace vellumor
