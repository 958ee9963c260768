#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include "platform/RetryClock.h"

namespace vellumor {

// The program's clock: a monotonic clock and a single-shot timer of the
// event loop, which keeps running while the timer is pending.
class QtRetryClock : public RetryClock {
 public:
  QtRetryClock();
  std::int64_t NowMs() override { return elapsed_.elapsed(); }
  void After(int ms, std::function<void()> fn) override;
  void Stop() override;

 private:
  QElapsedTimer elapsed_;
  QTimer timer_;
  std::function<void()> fn_;
};

}  // namespace vellumor
