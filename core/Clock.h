#pragma once

#include <cstdint>
#include <functional>

namespace vellumor {

// The program's one source of time. The clipboard's retries wait on it in two
// ways: a copy blocks the calling (user-interface) thread on purpose, as
// nothing else may touch the clipboard or the editor while it is retried; the
// pick-up sets a timer instead and lets the event loop run meanwhile. The
// program runs on the event loop's clock; tests give one they move by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a clock that never goes back.
  virtual std::int64_t NowMs() = 0;
  // Blocks the calling thread for ms milliseconds.
  virtual void Sleep(int ms) = 0;
  // Runs fn once after ms milliseconds, replacing any timer still pending.
  virtual void After(int ms, std::function<void()> fn) = 0;
  // Drops the pending timer, if any.
  virtual void Stop() = 0;
};

}  // namespace vellumor
