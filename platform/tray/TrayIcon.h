#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace vellumor {

// Whether a notification area (a tray host) is running, as a window system
// that can tell reports it when one comes or goes, so that nobody needs to
// ask again and again. Made by the window system's room (X11: through
// XFixes), where one exists.
class TrayHostWatch : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool Present() const = 0;

 signals:
  // The tray host came or went.
  void presentChanged(bool present);
};

// JvTrayIcon1: the notification-area icon and hiding the program to it.
//
// The icon shows from construction (once the event loop runs) to
// destruction, also while the window is shown, with no tooltip. Its picture
// is the main window's icon (else the application's) until SetCurrentIcon.
// When no notification area exists the icon waits for one and appears as
// soon as a tray host starts.
//
// Handlers of dblClick(), menuAboutToShow() and availableChanged() run
// guarded (see ErrorBox.h).
class TrayIcon : public QObject {
  Q_OBJECT
 public:
  explicit TrayIcon(QWidget* mainWindow, QObject* parent = nullptr);
  ~TrayIcon() override;

  void SetCurrentIcon(const QIcon& icon);
  // The menu opened from the icon (right click). Not owned.
  void SetPopupMenu(QMenu* menu);

  // True exactly when the main window is on the screen and not minimised.
  bool ApplicationVisible() const;
  // Hides the main window (keeping its size and place; its task-bar entry
  // goes) and, if it was visible, the visible windows it owns (its top-level
  // children, an open dialog among them). Also from the minimised state.
  void HideApplication();
  // Shows the main window where it was, as large as it was, not minimised,
  // raised and activated, and brings back the windows hidden with it. The
  // window is visible on return; activation is the window manager's and may
  // complete a moment later, from the event loop.
  void ShowApplication();

  // False while no notification area exists. Hiding then would leave the
  // program with no window and no icon, so callers minimise normally. On X11
  // the server reports the tray host's coming and going (TrayHostWatch), so
  // this is a kept answer; elsewhere it is looked at once a minute. No
  // waiting, no retries.
  bool Available() const { return available_; }

  // With auto-hide on (the default) the main window's minimise command hides
  // the program instead, while Available(); with no notification area the
  // window minimises normally.
  void SetAutoHide(bool on) { autoHide_ = on; }

  QSystemTrayIcon* icon() const { return icon_; }
  // Shown by a D-Bus StatusNotifierItem host rather than an X11 tray.
  bool StatusNotifier() const { return statusNotifier_; }

 signals:
  // OnDblClick: a double click on the icon. The platform reports the left
  // button's; the right button's the icon pairs itself, from the press that
  // opened the menu and the next one (see MenuDoubleClick.h); the middle
  // button's from the icon window's own double-click event. A
  // StatusNotifierItem host reports no double click at all, only an
  // activation (a click), which counts as one.
  void dblClick();
  // OnPopup: right before the menu opens, so its items can be changed.
  void menuAboutToShow();
  // The notification area came or went. When it goes while the program is
  // hidden, the program is shown first, so it never becomes unreachable.
  void availableChanged(bool available);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReportDoubleClick();
  void setAvailable(bool now);
  void retryActivation();

  QPointer<QWidget> mainWindow_;
  // The icon lives in a D-Bus StatusNotifierItem host, not an X11 tray.
  // Decided before icon_ is made, as Qt decides it then.
  bool statusNotifier_ = false;
  QSystemTrayIcon* icon_ = nullptr;
  TrayHostWatch* watch_ = nullptr;
  QTimer* poll_ = nullptr;  // only where the host cannot be watched
  QTimer* activate_ = nullptr;
  int activateTries_ = 0;
  // The windows the last ShowApplication showed, main window included, and
  // whether at the last look the main window was active with all of them in
  // their frames.
  std::vector<QPointer<QWidget>> shownWithMain_;
  bool activeAndFramed_ = false;
  QPointer<QMenu> menu_;
  QPointer<QObject> menuDoubleClick_;
  std::vector<QPointer<QWidget>> hiddenWithMain_;
  bool hiddenByUs_ = false;
  // Shown again from the minimised state, until the window manager has taken
  // the restore.
  bool restoring_ = false;
  bool autoHide_ = true;
  bool available_ = false;
};

}  // namespace vellumor
