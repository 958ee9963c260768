#pragma once

#include <cstdint>
#include <functional>

namespace vellumor {

// Time for the clipboard pick-up: what time it is and one pending timer.
// The program's clock keeps the event loop running while a timer is pending;
// a clock on a Sleeper blocks instead, and tests drive a clock of their own.
class RetryClock {
 public:
  virtual ~RetryClock() = default;
  // Milliseconds on a clock that never goes back.
  virtual std::int64_t NowMs() = 0;
  // Runs fn once after ms milliseconds, replacing any timer still pending.
  virtual void After(int ms, std::function<void()> fn) = 0;
  // Drops the pending timer, if any.
  virtual void Stop() = 0;
};

}  // namespace vellumor
