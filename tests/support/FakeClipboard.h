#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ClipboardAccess.h"

namespace vellumor::testing {

// A clipboard for tests. On its own it holds text in memory; given another
// ClipboardAccess (a QtClipboard, say) it passes every call through, so
// failures can be injected in front of the real system clipboard.
//
// Failing: the next failReads reads (failWrites writes) throw ClipboardError,
// and so does every access while heldOpen() answers true (for example
// [&] { return clock.Elapsed() < 1000; } with a FakeClock).
class FakeClipboard : public ClipboardAccess {
 public:
  explicit FakeClipboard(ClipboardAccess* passThrough = nullptr) : inner_(passThrough) {}

  // In-memory content: nullopt means no text on the clipboard.
  std::optional<std::u16string> content;
  bool owned = false;

  int failReads = 0;
  int failWrites = 0;
  std::function<bool()> heldOpen;

  int hasTextCalls = 0;
  int readAttempts = 0;
  int writeAttempts = 0;
  std::vector<std::u16string> written;  // successful writes, in order

  bool hasText() override {
    ++hasTextCalls;
    return inner_ ? inner_->hasText() : content.has_value();
  }
  std::u16string readText() override {
    ++readAttempts;
    failIfBusy(failReads);
    if (inner_) return inner_->readText();
    return content.value_or(std::u16string());
  }
  void writeText(std::u16string_view text) override {
    ++writeAttempts;
    failIfBusy(failWrites);
    if (inner_) {
      inner_->writeText(text);
    } else {
      content = std::u16string(text);
      owned = true;
    }
    written.emplace_back(text);
  }
  bool ownsClipboard() override { return inner_ ? inner_->ownsClipboard() : owned; }
  bool writing() const override { return inner_ ? inner_->writing() : false; }

  // Another program's copy, for the in-memory clipboard.
  void SetByOtherProgram(std::optional<std::u16string> text) {
    content = std::move(text);
    owned = false;
  }

 private:
  void failIfBusy(int& remaining) {
    if (remaining > 0) {
      --remaining;
      throw ClipboardError("Cannot open clipboard: Access is denied");
    }
    if (heldOpen && heldOpen()) throw ClipboardError("Cannot open clipboard: Access is denied");
  }

  ClipboardAccess* inner_;
};

}  // namespace vellumor::testing
