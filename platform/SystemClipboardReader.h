#pragma once

#include <memory>

#include "platform/ClipboardAccess.h"
#include "platform/ClipboardReader.h"

namespace vellumor {

// The reader for the platform the program runs on: on X11 one that never
// holds up the event loop; elsewhere (Wayland) reads through clipboard.
std::unique_ptr<ClipboardReader> OpenSystemClipboardReader(ClipboardAccess& clipboard);

}  // namespace vellumor
