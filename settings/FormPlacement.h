#pragma once

// The main window's placement and the monitor switch in the settings
// document, as the window system independent half: what is written at the
// close query and what the first show should do with what was read. The Qt
// side maps its window to a WindowPlacement (numbers as Windows reports them,
// so a file moved between systems reads sensibly) and carries out the
// decision.
//
// Elements of Form1, written in this order:
//   FormVersion "0", ShowCmd, Flags, PixelsPerInch,
//   MinMaxPos_WxH_ and MinMaxPos   "minX,minY,maxX,maxY"
//   NormPos_WxH_ and NormPos       "left,top,right,bottom"
//   cbClipAutoOnOff_Checked        "TRUE" / "FALSE"
// W x H is the size of the whole virtual desktop when saved.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/FormStorage.h"

namespace vellumor {

// Windows' show commands and placement flags, as stored.
inline constexpr int kSwShowNormal = 1;
inline constexpr int kSwShowMinimized = 2;
inline constexpr int kSwShowMaximized = 3;
inline constexpr int kWpfRestoreToMaximized = 2;

struct PlacementPoint {
  int x = -1;  // -1, -1: no position set, as Windows reports it
  int y = -1;
  bool operator==(const PlacementPoint&) const = default;
};

struct PlacementRect {
  int left = 0;
  int top = 0;
  int right = 0;  // exclusive, like a Windows RECT
  int bottom = 0;
  bool operator==(const PlacementRect&) const = default;
};

struct WindowPlacement {
  int flags = 0;
  int showCmd = kSwShowNormal;
  PlacementPoint minPosition;
  PlacementPoint maxPosition;
  PlacementRect normalPosition;  // the frame rectangle when neither minimised nor maximised
  bool operator==(const WindowPlacement&) const = default;
};

enum class FormShowState { Normal, Minimized, Maximized };

// 1, 5, 9 normal; 2, 6, 7 minimised; 3 maximised; anything else normal.
FormShowState ShowStateForCommand(int showCmd);

// What GetWindowPlacement reports for a window in that state with that
// normal rectangle: show command 1, 2 or 3; the restore-to-maximised flag
// only for a minimised window that was maximised before; no min/max positions.
WindowPlacement PlacementAsWindowsReports(FormShowState state, const PlacementRect& normal,
                                          bool restoreToMaximized);

// "MinMaxPos" with 1920 x 1080 gives "MinMaxPos_1920x1080_".
std::string DesktopSizedName(std::string_view baseName, int desktopWidth, int desktopHeight);

// What the close query saves.
struct FormPlacementSnapshot {
  WindowPlacement placement;
  bool applicationMinimized = false;  // the program as a whole is minimised: ShowCmd 2
  int pixelsPerInch = 96;
  int desktopWidth = 0;
  int desktopHeight = 0;
  bool clipAutoOnOffChecked = true;
};

// Writes the values above into the storage, in their order.
void SaveFormPlacement(FormStorage& storage, const FormPlacementSnapshot& snapshot);

// The normal rectangle a window has, as saved: never smaller than its
// minimum size; for a window that has never been normal (maximised or
// minimised from its first show), the rectangle it would get, at its design
// size centred on the work area.
struct NormalRectLimits {
  int designWidth = 0;  // frame rectangle sizes
  int designHeight = 0;
  int minimumWidth = 0;
  int minimumHeight = 0;
  PlacementRect workArea;  // of the screen the window is on
};
PlacementRect NormalRectToSave(const std::optional<PlacementRect>& normal,
                               const NormalRectLimits& limits);

// What the first show knows of the window system.
struct FormPlacementEnvironment {
  WindowPlacement current;  // the window's placement now; defaults for absent values
  int pixelsPerInch = 96;
  int desktopWidth = 0;
  int desktopHeight = 0;
  // The window's minimum frame size: a smaller stored rectangle is applied
  // grown to it, as the window will be.
  int minimumWidth = 0;
  int minimumHeight = 0;
  // Whether the point lies on a monitor. When unset no point does, and no
  // stored geometry is applied.
  std::function<bool(int x, int y)> pointOnScreen;
};

struct FormPlacementRestore {
  // False when the stored FormVersion is below 0: nothing else is restored.
  bool versionAccepted = false;
  // Apply placement's flags, min/max positions and normal rectangle (and
  // drop the automatic first position). Only when a stored position or
  // rectangle was found, its density equals the screen's, left < right and
  // both (left, top) and (right - 1, bottom - 1) are on a monitor.
  bool applyPlacement = false;
  // The current placement with the stored values put in; its showCmd is the
  // current one, so applying it does not show a hidden window.
  WindowPlacement placement;
  // The state to give the window; empty to leave it as it is. A minimised
  // main window is shown normal first and minimised right after.
  std::optional<FormShowState> showState;
  // The monitor switch, when the file has a value for it.
  std::optional<bool> clipAutoOnOffChecked;
};

// Reads the values; never changes the storage. A position or rectangle text
// holds four integers separated by commas or spaces; one that does not is
// treated as absent.
FormPlacementRestore RestoreFormPlacement(const FormStorage& storage,
                                          const FormPlacementEnvironment& environment);

}  // namespace vellumor
