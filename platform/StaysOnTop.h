#pragma once

#include <QString>

class QWidget;

namespace vellumor {

// Keeps a top-level window above the other windows, or lets it go back among
// them, without hiding it.
void SetStaysOnTop(QWidget& window, bool above);
// Why no window can be kept on top on this desktop, for the user; empty
// when one can.
QString KeepOnTopUnavailableReason();

}  // namespace vellumor
