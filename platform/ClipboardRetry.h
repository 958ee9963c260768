#pragma once

#include <stdexcept>

#include "platform/Sleep.h"

namespace vellumor {

constexpr int ClipboardMaxAttempts = 6;
constexpr int ClipboardRetryPauseStep = 250;  // milliseconds
// The least time from the start of one pick-up to the start of the next when
// the clipboard keeps changing (milliseconds).
constexpr int ClipboardPickUpSpacing = 250;
inline constexpr const char* kCannotSetClipboard = "Cannot set clipboard";

// One clipboard access: runs attempt until it completes. Each failure (any
// exception) is dropped and followed by a wait of failures x 250 ms; the
// sixth failure raises std::runtime_error("Cannot set clipboard") instead, so
// the waits are 250, 500, 750, 1000, 1250 ms. Every call keeps its own count,
// also when accesses nest (a copy run from inside a pick-up's attempt).
template <class Attempt>
void WithClipboardRetry(Sleeper& sleeper, Attempt&& attempt) {
  int failed = 0;
  bool done = false;
  while (!done) {
    try {
      attempt();
      done = true;
    } catch (...) {
      ++failed;
      if (failed >= ClipboardMaxAttempts) throw std::runtime_error(kCannotSetClipboard);
      sleeper.Sleep(failed * ClipboardRetryPauseStep);
    }
  }
}

}  // namespace vellumor
