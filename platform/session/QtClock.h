#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include "core/Clock.h"

namespace vellumor {

// The program's clock: a monotonic clock, a real blocking wait, and a
// single-shot timer of the event loop, which keeps running while the timer
// is pending.
class QtClock : public Clock {
 public:
  QtClock();
  std::int64_t NowMs() override { return elapsed_.elapsed(); }
  void Sleep(int ms) override;
  void After(int ms, std::function<void()> fn) override;
  void Stop() override;

 private:
  QElapsedTimer elapsed_;
  QTimer timer_;
  std::function<void()> fn_;
};

}  // namespace vellumor
