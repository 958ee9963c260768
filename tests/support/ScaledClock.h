#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "core/Clock.h"
#include "platform/session/QtClock.h"

namespace vellumor::testing {

// The event loop's clock, running `factor` times faster than the wall: for
// tests against real other programs whose waits follow the program's own
// schedule (the clipboard's retries, the pick-up's spacing), so that the
// schedule plays out whole in a fraction of its time. Everything the program
// waits for and measures is in its own (scaled) milliseconds; what the test
// measures of the desktop, such as a ping's round trip, stays on the wall.
// A wait is rounded up to whole wall milliseconds, so that it never ends
// early in the program's time.
class ScaledClock : public Clock {
 public:
  explicit ScaledClock(int factor) : factor_(factor) {}
  std::int64_t NowMs() override { return wall_.NowMs() * factor_; }
  void Sleep(int ms) override { wall_.Sleep(Wall(ms)); }
  void After(int ms, std::function<void()> fn) override { wall_.After(Wall(ms), std::move(fn)); }
  void Stop() override { wall_.Stop(); }
  int Factor() const { return factor_; }

 private:
  int Wall(int ms) const { return (ms + factor_ - 1) / factor_; }

  int factor_;
  QtClock wall_;
};

}  // namespace vellumor::testing
