#pragma once

#include <QObject>
#include <cstdint>
#include <memory>

#include "core/ClipboardAccess.h"

namespace vellumor {

// Reads the Windows clipboard's text (CF_UNICODETEXT, which the system makes
// of the other text forms too) on a thread of its own, so that an owner that
// renders its data late, slowly or never holds up no window of ours: the
// caller's deadline (ClipboardPickUp's) drops a read that does not answer,
// and the next read runs on a thread of its own beside the one still
// waiting. While another program has the clipboard open, a read fails at
// once, and the retry scheme tries again. A text over the limit answers
// TooLarge without being copied.
class WinClipboardReader : public ClipboardReader {
 public:
  // limit: the most bytes a read may take in; 0 for ClipboardReadLimit().
  explicit WinClipboardReader(std::uint64_t limit = 0);
  ~WinClipboardReader() override;

  void Start(Done done, Progress progress) override;
  void Cancel() override;

  // Reads still waiting for an owner, beyond which a read fails at once
  // rather than leave one more thread waiting.
  static constexpr int kMaxWaiting = 4;

  struct Shared;

 private:
  void Delivered(std::uint64_t read, ClipboardRead result);

  std::uint64_t limit_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<QObject> context_;  // receives the threads' answers
  std::uint64_t current_ = 0;
  Done done_;
};

}  // namespace vellumor
