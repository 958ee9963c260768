#pragma once

namespace vellumor {

// The blocking wait the clipboard retry scheme uses. It blocks the calling
// (user-interface) thread on purpose: nothing else may touch the clipboard or
// the editor while an access is being retried. Tests substitute a recorder.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void Sleep(int milliseconds) = 0;
};

}  // namespace vellumor
