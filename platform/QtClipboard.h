#pragma once

#include "platform/ClipboardAccess.h"

namespace vellumor {

// The system clipboard through QClipboard, its Clipboard mode only (never the
// X11 mouse selection). On X11 and Wayland the text written gets LF line
// breaks, which is what other programs there expect; Qt on Windows turns them
// into CR LF itself. Reading never throws: QClipboard cannot report failure,
// it gives an empty text instead.
class QtClipboard : public ClipboardAccess {
 public:
  bool hasText() override;
  std::u16string readText() override;
  void writeText(std::u16string_view text) override;
  bool ownsClipboard() override;
  bool writing() const override { return writing_ > 0; }

 private:
  int writing_ = 0;
};

}  // namespace vellumor
