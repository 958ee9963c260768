/*
 * Runs each callback before After returns, with now_ already advanced.
 */
#include "platform/SleeperClock.h"

namespace vellumor {

void SleeperClock::After(int ms, std::function<void()> fn) {
  sleeper_.Sleep(ms);
  now_ += ms;
  fn();
}

}  // namespace vellumor
