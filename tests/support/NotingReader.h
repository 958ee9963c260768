#pragma once

#include <chrono>
#include <utility>

#include "core/ClipboardAccess.h"

namespace vellumor::testing {

// Passes reads through and notes when the last answer reached the caller's
// thread, before the caller does anything with it (the editor's take).
class NotingReader : public ClipboardReader {
 public:
  explicit NotingReader(ClipboardReader& inner) : inner_(inner) {}
  void Start(Done done, Progress progress) override {
    inner_.Start(
        [this, done = std::move(done)](ClipboardRead read) {
          answeredAt = std::chrono::steady_clock::now();
          done(std::move(read));
        },
        std::move(progress));
  }
  void Cancel() override { inner_.Cancel(); }
  bool Arrived() const override { return inner_.Arrived(); }
  std::chrono::steady_clock::time_point answeredAt;

 private:
  ClipboardReader& inner_;
};

}  // namespace vellumor::testing
