/*
 * Holds at most one pending callback in fn_, which the single-shot timer runs through Guarded.
 */
#include "platform/QtRetryClock.h"

#include <utility>

#include "platform/ErrorBox.h"

namespace vellumor {

QtRetryClock::QtRetryClock() {
  elapsed_.start();
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // Emptied before the call, so that fn may call After itself without losing the new callback.
    std::function<void()> fn = std::move(fn_);
    fn_ = nullptr;
    if (fn) Guarded(fn);
  });
}

void QtRetryClock::After(int ms, std::function<void()> fn) {
  fn_ = std::move(fn);
  timer_.start(ms);
}

void QtRetryClock::Stop() {
  timer_.stop();
  fn_ = nullptr;
}

}  // namespace vellumor
