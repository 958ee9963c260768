/*
 * Performs a whole read synchronously.
 */
#include "platform/DirectClipboardReader.h"

#include <utility>

namespace vellumor {

void DirectClipboardReader::Start(Done done, Progress) {
  ClipboardRead read;
  try {
    if (clipboard_.hasText()) {
      read.text = clipboard_.readText();
      read.outcome = ClipboardRead::Outcome::Text;
    } else {
      read.outcome = ClipboardRead::Outcome::NoText;
    }
  } catch (...) {
    read = ClipboardRead{};
  }
  // Outside the try, so an exception from done is not taken for a failed read.
  done(std::move(read));
}

}  // namespace vellumor
