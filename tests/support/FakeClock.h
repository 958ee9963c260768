#pragma once

#include <cstdint>
#include <functional>
#include <numeric>
#include <utility>
#include <vector>

#include "core/Clock.h"

namespace vellumor::testing {

// Time moved by the test, never waited for. Every wait is recorded: the
// blocking ones (Sleep) and, while timers run at once, each timer's delay,
// which then passes before the timer runs, so that the retry scheme's waits
// read the same whichever way it waits. With timersRunAtOnce off, a timer
// waits until RunUntil moves time past it.
class FakeClock : public Clock {
 public:
  std::int64_t NowMs() override { return now; }
  void Sleep(int ms) override {
    waits.push_back(ms);
    now += ms;
    if (onSleep) onSleep(ms);
  }
  void After(int ms, std::function<void()> fn) override {
    if (timersRunAtOnce) {
      Sleep(ms);
      fn();
      return;
    }
    due = now + ms;
    pending_ = std::move(fn);
  }
  void Stop() override { pending_ = nullptr; }

  // Moves time on to `to`, running the timer when it falls due on the way.
  void RunUntil(std::int64_t to) {
    while (pending_ && due <= to) {
      now = due;
      auto fn = std::move(pending_);
      pending_ = nullptr;
      fn();
    }
    now = to;
  }
  bool Pending() const { return static_cast<bool>(pending_); }
  // The time all recorded waits add up to, for clipboards that are "held
  // open" for a while.
  int Elapsed() const { return std::accumulate(waits.begin(), waits.end(), 0); }

  bool timersRunAtOnce = true;
  std::int64_t now = 0;
  std::int64_t due = 0;
  std::vector<int> waits;
  std::function<void(int)> onSleep;  // optional, runs after recording

 private:
  std::function<void()> pending_;
};

}  // namespace vellumor::testing
