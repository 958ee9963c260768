#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <optional>

#include "platform/window/WindowFrame.h"

namespace vellumor {
namespace {

constexpr Qt::WindowStates kNotNormal =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// Windows' rectangles keep right and bottom outside, Qt's inside.
PlacementRect AsPlacementRect(const QRect& r) {
  // Adds the size instead of using right() and bottom(), which are one less: left 10 and width 300
  // give 310, where right() gives 309.
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// How the file names a window state; a minimised state wins over the rest.
FormShowState ShowStateOf(Qt::WindowStates state) {
  if (state & Qt::WindowMinimized) return FormShowState::Minimized;
  // Full screen has no value of its own here, so it is stored as maximised.
  if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) return FormShowState::Maximized;
  return FormShowState::Normal;
}

int ScreenDensity(const QWidget& w) {
  const QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
  return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

QSize DesktopSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Covers the whole virtual desktop, not just the primary screen. With no screen the size is
  // invalid, -1 by -1.
  return screen ? screen->virtualGeometry().size() : QSize();
}

void ApplyShowState(QWidget& window, WindowFrame& frame, FormShowState state,
                    bool restoreToMaximized) {
  switch (state) {
    case FormShowState::Normal:
      // Clears only these three bits, so the others, such as the active one, survive.
      if (window.windowState() & kNotNormal)
        window.setWindowState(window.windowState() & ~kNotNormal);
      break;
    case FormShowState::Maximized:
      window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
      break;
    case FormShowState::Minimized: {
      // Shown first, minimised right after it has appeared; one minimised
      // from maximised comes back maximised.
      Qt::WindowStates whenShown = Qt::WindowMinimized;
      if (restoreToMaximized) {
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
        whenShown |= Qt::WindowMaximized;
      }
      frame.SetStateWhenShown(whenShown);
      break;
    }
  }
}

}  // namespace

FormPlacementSnapshot PlacementSnapshotOf(const QWidget& window, const WindowFrame& frame,
                                          const WindowSizes& sizes) {
  const Qt::WindowStates state = window.windowState();
  const bool minimised = window.isVisible() && (state & Qt::WindowMinimized);
  // A hidden window loses its minimised bit first: hidden while minimised from maximised, it gives
  // Maximized.
  const FormShowState show = ShowStateOf(minimised ? state : state & ~Qt::WindowMinimized);

  std::optional<PlacementRect> normal;
  if (const std::optional<QRect> known = frame.KnownNormalFrame()) normal = AsPlacementRect(*known);
  // Until the window has a frame, the frame of the designed size is assumed.
  const QSize frameSize =
      frame.FrameSize().isValid() ? frame.FrameSize() : sizes.minimumOuter - sizes.designClient;
  NormalRectLimits limits;
  limits.designWidth = sizes.designClient.width() + frameSize.width();
  limits.designHeight = sizes.designClient.height() + frameSize.height();
  limits.minimumWidth = sizes.minimumOuter.width();
  limits.minimumHeight = sizes.minimumOuter.height();
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (screen) limits.workArea = AsPlacementRect(screen->availableGeometry());

  FormPlacementSnapshot snapshot;
  // The last argument is true only for a visible window minimised from maximised;
  // ApplyRestoredPlacement reads that fact back from the placement's flags.
  snapshot.placement = PlacementAsWindowsReports(show, NormalRectToSave(normal, limits),
                                                 minimised && (state & Qt::WindowMaximized));
  snapshot.applicationMinimized = minimised;
  snapshot.pixelsPerInch = ScreenDensity(window);
  const QSize desktop = DesktopSize();
  snapshot.desktopWidth = desktop.width();
  snapshot.desktopHeight = desktop.height();
  return snapshot;
}

FormPlacementEnvironment PlacementEnvironmentOf(const QWidget& window, QSize minimumOuter) {
  FormPlacementEnvironment environment;
  // The window has no place of its own yet, the desktop gives it one:
  // nothing to apply unless the file holds a rectangle.
  environment.current =
      PlacementAsWindowsReports(ShowStateOf(window.windowState()), PlacementRect{}, false);
  environment.pixelsPerInch = ScreenDensity(window);
  const QSize desktop = DesktopSize();
  environment.desktopWidth = desktop.width();
  environment.desktopHeight = desktop.height();
  environment.minimumWidth = minimumOuter.width();
  environment.minimumHeight = minimumOuter.height();
  // False for a point in a gap between screens, even inside the virtual desktop. It captures
  // nothing, so it may outlive the window.
  environment.pointOnScreen = [](int x, int y) {
    return QGuiApplication::screenAt(QPoint(x, y)) != nullptr;
  };
  return environment;
}

void ApplyRestoredPlacement(QWidget& window, WindowFrame& frame,
                            const FormPlacementRestore& restore) {
  bool restoreToMaximized = false;
  if (restore.applyPlacement) {
    // The file keeps the frame, as Windows does.
    const PlacementRect& r = restore.placement.normalPosition;
    // Undoes AsPlacementRect: left 10 and right 310 give width 300 again.
    frame.RestoreFrame(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    restoreToMaximized = (restore.placement.flags & kWpfRestoreToMaximized) != 0;
  }
  // Comes after the frame, since the flag read above decides how a minimised window returns.
  // Without a stored placement it returns to normal.
  if (restore.showState) ApplyShowState(window, frame, *restore.showState, restoreToMaximized);
}

}  // namespace vellumor
