#pragma once

class QWidget;

namespace vellumor {

// Keeps a top-level window above the other windows, or lets it go back among
// them, without hiding it.
void SetStaysOnTop(QWidget& window, bool above);

}  // namespace vellumor
