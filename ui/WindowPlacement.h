#pragma once

#include <QSize>

#include "settings/FormPlacement.h"

class QWidget;

namespace vellumor {

class WindowFrame;

// A window's placement between the window and the settings file: what the
// file is told of the window, and what the window makes of the file.

// The sizes a placement keeps to: the window's smallest outer size and its
// designed client size.
struct WindowSizes {
  QSize minimumOuter;
  QSize designClient;
};

// The window as it will come back: a window hidden to the notification area
// comes back shown, so it is stored normal or maximised, never minimised. A
// window never seen in its normal state is given the normal rectangle it
// would get. The monitor switch is left to the caller.
FormPlacementSnapshot PlacementSnapshotOf(const QWidget& window, const WindowFrame& frame,
                                          const WindowSizes& sizes);
// The screen and the window's state, before its first show.
FormPlacementEnvironment PlacementEnvironmentOf(const QWidget& window, QSize minimumOuter);
// Gives a window not yet shown the stored frame and show state, if any.
void ApplyRestoredPlacement(QWidget& window, WindowFrame& frame,
                            const FormPlacementRestore& restore);

}  // namespace vellumor
