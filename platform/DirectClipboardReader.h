#pragma once

#include "platform/ClipboardAccess.h"
#include "platform/ClipboardReader.h"

namespace vellumor {

// Reads through a ClipboardAccess, answering from inside Start: the presence
// test, then the text. Whatever the access throws is a failed read. For
// platforms whose clipboard is only reached through Qt, and for tests that
// stand in a clipboard of their own.
class DirectClipboardReader : public ClipboardReader {
 public:
  explicit DirectClipboardReader(ClipboardAccess& clipboard) : clipboard_(clipboard) {}
  void Start(Done done, Progress progress) override;
  void Cancel() override {}

 private:
  ClipboardAccess& clipboard_;
};

}  // namespace vellumor
