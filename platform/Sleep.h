#pragma once

namespace vellumor {

// The blocking wait the copy's retry scheme uses. It blocks the calling
// (user-interface) thread on purpose: nothing else may touch the clipboard or
// the editor while a copy is being retried. (The pick-up waits on a
// RetryClock instead, which SleeperClock puts on a Sleeper for a window built
// with one.) Tests substitute a recorder.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void Sleep(int milliseconds) = 0;
};

}  // namespace vellumor
