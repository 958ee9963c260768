#pragma once

#include <functional>
#include <numeric>
#include <vector>

#include "platform/Sleep.h"

namespace vellumor::testing {

// Records the waits instead of sleeping. Elapsed() is the virtual time that
// has passed, for clipboards that are "held open" for a while.
class FakeSleeper : public Sleeper {
 public:
  void Sleep(int milliseconds) override {
    waits.push_back(milliseconds);
    if (onSleep) onSleep(milliseconds);
  }
  int Elapsed() const { return std::accumulate(waits.begin(), waits.end(), 0); }

  std::vector<int> waits;
  std::function<void(int)> onSleep;  // optional, runs after recording
};

}  // namespace vellumor::testing
