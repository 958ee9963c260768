/*
 * Turns a window's placement into named text values of a FormStorage and back, and judges on
 * reading whether the stored geometry may be applied. Saving writes each geometry text twice,
 * under a name that carries the desktop size and under the plain name; restoring asks for the
 * sized name first. A restore starts from the current placement and lays over it the values that
 * parse, so an absent one keeps what the window has now. The show state and the monitor switch are
 * settled apart from the geometry.
 */
#include "settings/FormPlacement.h"

#include <algorithm>
#include <array>
#include <climits>

namespace vellumor {

namespace {

std::u16string FourFields(int a, int b, int c, int d) {
  return AsciiToUtf16(std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                      std::to_string(d));
}

// Fields are separated by commas or spaces; a run of separators counts as one.
std::optional<std::array<int, 4>> ParseFourFields(std::u16string_view text) {
  std::array<int, 4> fields{};
  size_t count = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == u',' || text[i] == u' ')) ++i;
    // Trailing separators end up here, so "1,2,3,4, " still holds four fields.
    if (i == text.size()) break;
    const size_t start = i;
    while (i < text.size() && text[i] != u',' && text[i] != u' ') ++i;
    const std::optional<int> value = TryParseIntegerValue(text.substr(start, i - start));
    // The count is tested before the store below, so a fifth field ends the parse instead of
    // writing past the array: "1,2,3,4,5" gives nothing at "5".
    if (!value || count == fields.size()) return std::nullopt;
    fields[count++] = *value;
  }
  if (count != fields.size()) return std::nullopt;
  return fields;
}

// The sized element when the file has one for this desktop, else the plain one.
std::u16string ReadDesktopValue(const FormStorage& storage, std::string_view baseName,
                                const FormPlacementEnvironment& environment) {
  // The choice goes by existence, not by content: a sized element whose text does not parse still
  // hides the plain one, and the value then counts as absent.
  const std::string sized =
      DesktopSizedName(baseName, environment.desktopWidth, environment.desktopHeight);
  return storage.ReadString(storage.ValueExists(sized) ? std::string_view(sized) : baseName, u"");
}

}  // namespace

FormShowState ShowStateForCommand(int showCmd) {
  switch (showCmd) {
    case 2:
    case 6:
    case 7:
      return FormShowState::Minimized;
    case 3:
      return FormShowState::Maximized;
    // The -1 that ReadInteger gives for text that is not an integer lands here too, so an
    // unreadable ShowCmd shows the window normal.
    default:
      return FormShowState::Normal;
  }
}

WindowPlacement PlacementAsWindowsReports(FormShowState state, const PlacementRect& normal,
                                          bool restoreToMaximized) {
  // Flags start at 0 and both points at -1, -1; the switch changes only what the state calls for.
  WindowPlacement placement;
  placement.normalPosition = normal;
  switch (state) {
    case FormShowState::Normal:
      placement.showCmd = kSwShowNormal;
      break;
    case FormShowState::Minimized:
      placement.showCmd = kSwShowMinimized;
      if (restoreToMaximized) placement.flags = kWpfRestoreToMaximized;
      break;
    case FormShowState::Maximized:
      placement.showCmd = kSwShowMaximized;
      break;
  }
  return placement;
}

std::string DesktopSizedName(std::string_view baseName, int desktopWidth, int desktopHeight) {
  return SanitizeElementName(std::string(baseName) + "(" + std::to_string(desktopWidth) + "x" +
                             std::to_string(desktopHeight) + ")");
}

namespace {

// Grows right and bottom; left and top stay where they are.
PlacementRect AtLeast(PlacementRect r, int width, int height) {
  // The width is taken in 64 bits because stored edges can lie further apart than an int holds:
  // -2000000000 and 2000000000 are 4000000000 apart.
  if (static_cast<long long>(r.right) - r.left < width) r.right = r.left + width;
  if (static_cast<long long>(r.bottom) - r.top < height) r.bottom = r.top + height;
  return r;
}

}  // namespace

PlacementRect NormalRectToSave(const std::optional<PlacementRect>& normal,
                               const NormalRectLimits& limits) {
  // An absent, empty or inverted rectangle falls through to the centred one below.
  if (normal && normal->left < normal->right && normal->top < normal->bottom) {
    return AtLeast(*normal, limits.minimumWidth, limits.minimumHeight);
  }
  // The size is raised to the minimum before centring, so the result is centred at its final size.
  const int width = std::max(limits.designWidth, limits.minimumWidth);
  const int height = std::max(limits.designHeight, limits.minimumHeight);
  const PlacementRect& area = limits.workArea;
  // A work area from 0 to 1920 and a width of 800 give left 560. For a window wider than the area
  // the margin is negative and becomes 0, which keeps the left edge at the area's own.
  const int left = area.left + std::max(0, (area.right - area.left - width) / 2);
  const int top = area.top + std::max(0, (area.bottom - area.top - height) / 2);
  return {left, top, left + width, top + height};
}

void SaveFormPlacement(FormStorage& storage, const FormPlacementSnapshot& snapshot) {
  const WindowPlacement& p = snapshot.placement;
  // RestoreFormPlacement refuses versions below 0, so 0 is the lowest it accepts.
  storage.WriteInteger("FormVersion", 0);
  storage.WriteInteger("ShowCmd", snapshot.applicationMinimized ? kSwShowMinimized : p.showCmd);
  storage.WriteInteger("Flags", p.flags);
  storage.WriteInteger("PixelsPerInch", snapshot.pixelsPerInch);
  const std::u16string minMax =
      FourFields(p.minPosition.x, p.minPosition.y, p.maxPosition.x, p.maxPosition.y);
  storage.WriteString(DesktopSizedName("MinMaxPos", snapshot.desktopWidth, snapshot.desktopHeight),
                      minMax);
  storage.WriteString("MinMaxPos", minMax);
  const PlacementRect& r = p.normalPosition;
  const std::u16string norm = FourFields(r.left, r.top, r.right, r.bottom);
  storage.WriteString(DesktopSizedName("NormPos", snapshot.desktopWidth, snapshot.desktopHeight),
                      norm);
  // The plain element is overwritten at each save whatever the desktop size, so it holds the
  // latest rectangle and serves desktops that have no sized element yet.
  storage.WriteString("NormPos", norm);
  storage.WriteBoolean("cbClipAutoOnOff_Checked", snapshot.clipAutoOnOffChecked);
}

FormPlacementRestore RestoreFormPlacement(const FormStorage& storage,
                                          const FormPlacementEnvironment& environment) {
  FormPlacementRestore result;
  result.placement = environment.current;
  // An absent version reads as 0 and is accepted; one that is not an integer reads as -1 and is
  // refused.
  if (storage.ReadInteger("FormVersion", 0) < 0) return result;
  result.versionAccepted = true;

  WindowPlacement& p = result.placement;
  p.flags = storage.ReadInteger("Flags", environment.current.flags);
  bool found = false;
  if (const auto f = ParseFourFields(ReadDesktopValue(storage, "MinMaxPos", environment))) {
    p.minPosition = {(*f)[0], (*f)[1]};
    p.maxPosition = {(*f)[2], (*f)[3]};
    found = true;
  }
  if (const auto f = ParseFourFields(ReadDesktopValue(storage, "NormPos", environment))) {
    p.normalPosition = {(*f)[0], (*f)[1], (*f)[2], (*f)[3]};
    found = true;
  }
  // Either text is enough. With only MinMaxPos stored, the rectangle tested below is the window's
  // current one.
  if (found) {
    // The INT_MIN test does for bottom - 1 what left < right does for right - 1. The right and
    // bottom edges are exclusive, so the last pixel inside is the one tested.
    const PlacementRect& r = p.normalPosition;
    // left < right first: it keeps right - 1 from overflowing.
    const bool geometryFits = r.left < r.right && r.bottom != INT_MIN &&
                              environment.pointOnScreen &&
                              environment.pointOnScreen(r.left, r.top) &&
                              environment.pointOnScreen(r.right - 1, r.bottom - 1);
    // With no stored density the screen's own is the default, so the comparison holds.
    result.applyPlacement = storage.ReadInteger("PixelsPerInch", environment.pixelsPerInch) ==
                                environment.pixelsPerInch &&
                            geometryFits;
    if (result.applyPlacement) {
      p.normalPosition = AtLeast(r, environment.minimumWidth, environment.minimumHeight);
    }
  }

  // Decided even when the geometry is refused: a window saved maximised on a monitor now gone
  // still opens maximised.
  result.showState =
      ShowStateForCommand(storage.ReadInteger("ShowCmd", environment.current.showCmd));
  if (storage.ValueExists("cbClipAutoOnOff_Checked")) {
    result.clipAutoOnOffChecked = storage.ReadBoolean("cbClipAutoOnOff_Checked", true);
  }
  return result;
}

}  // namespace vellumor
