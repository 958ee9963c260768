/*
 * One callback slot and one timer serve every delayed call, so a new After() replaces the one
 * still pending.
 */
#include "platform/session/QtClock.h"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/window/ErrorBox.h"

namespace vellumor {

QtClock::QtClock() {
  elapsed_.start();
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // Emptied before the call, so that fn may itself call After() without its new callback being
    // cleared afterwards.
    std::function<void()> fn = std::move(fn_);
    fn_ = nullptr;
    if (fn) Guarded(fn);
  });
}

void QtClock::Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void QtClock::After(int ms, std::function<void()> fn) {
  fn_ = std::move(fn);
  timer_.start(ms);
}

void QtClock::Stop() {
  timer_.stop();
  fn_ = nullptr;
}

}  // namespace vellumor
