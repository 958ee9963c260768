#include "platform/tray/TrayIcon.h"

#include <QApplication>
#ifndef _WIN32
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#endif
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <utility>

#include "platform/tray/MenuDoubleClick.h"
#include "platform/window/ErrorBox.h"
#ifndef _WIN32
#include "platform/x11/TrayHostWatch.h"
#endif

namespace vellumor {
namespace {

// Where the tray host cannot be watched, how often to look whether it came
// or went: an idle program wakes no more than this.
constexpr int kAvailabilityPollMs = 60'000;
constexpr int kActivateRetryMs = 50;
constexpr int kActivateTries = 20;
constexpr int kFrameRetryMs = 50;
constexpr int kFrameTries = 40;

bool OwnedBy(const QWidget* window, const QWidget* owner) {
  for (const QWidget* p = window->parentWidget(); p != nullptr; p = p->parentWidget()) {
    if (p == owner) return true;
  }
  return false;
}

// Hides a window so that it comes back where it is. Qt leaves a window the
// program never placed itself to the window manager, which places it anew
// at every map (QWidget::move to the same point changes nothing), and a
// window placed by its frame comes back shifted by the frame. Giving the
// native window its own geometry, while it is still framed, makes the
// position the program's and client-exact, and leaves Qt's frame margins
// alone (set while unmapped, they would be taken as none).
void HideWhereItIs(QWidget* window) {
  if (QWindow* native = window->windowHandle()) native->setGeometry(native->geometry());
  window->hide();
}

// A shown window the window manager has not framed yet: until it has, Qt
// takes its frame margins as none.
bool AwaitsFrame(const QPointer<QWidget>& w) {
  QWindow* native = w ? w->windowHandle() : nullptr;
  return native && w->isVisible() && native->frameMargins().isNull();
}

// Qt's widget layer keeps the frame margins it last took from the native
// window. While hidden, a window is taken out of its frame by the window
// manager and Qt may take the margins as none; framed again at the same
// place, nothing tells the widget, and its pos() and frameGeometry() read
// as frameless. Re-read them once the frame is there.
void ResyncFramesOnceFramed(QObject* owner, std::vector<QPointer<QWidget>> windows) {
  auto* timer = new QTimer(owner);
  timer->setInterval(kFrameRetryMs);
  QObject::connect(timer, &QTimer::timeout, timer,
                   [timer, windows = std::move(windows), tries = kFrameTries]() mutable {
                     bool pending = false;
                     for (const QPointer<QWidget>& w : windows) {
                       if (AwaitsFrame(w)) {
                         pending = true;
                         continue;
                       }
                       QWindow* native = w ? w->windowHandle() : nullptr;
                       if (!native || !w->isVisible()) continue;
                       if (w->frameGeometry() != native->frameGeometry()) {
                         QMoveEvent move(native->position(), native->position());
                         QCoreApplication::sendEvent(native, &move);
                       }
                     }
                     if (!pending || --tries <= 0) timer->deleteLater();
                   });
  timer->start();
}

// Qt puts the icon into a StatusNotifierItem host (KDE Plasma, GNOME's
// AppIndicator extension, most panels) instead of an X11 tray when one is
// registered with the session's watcher as the first icon is made, and keeps
// that choice for the run. The same question, asked at the same moment.
// Windows has the task bar's notification area, and no session bus.
bool StatusNotifierHostRegistered() {
#ifdef _WIN32
  return false;
#else
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
  if (!bus.interface()->isServiceRegistered(watcher)) return false;
  QDBusInterface properties(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
  return properties.property("IsStatusNotifierHostRegistered").toBool();
#endif
}

// The platform's icon on X11 reports a middle press as one click and the
// second press of a middle double click as nothing at all; the icon's own
// window still gets it, as a double click that Qt has paired within the
// double-click time and distance.
class MiddleDoubleClick : public QObject {
 public:
  MiddleDoubleClick(TrayIcon* tray, std::function<void()> onDoubleClick)
      : QObject(tray), onDoubleClick_(std::move(onDoubleClick)) {
    qApp->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonDblClick) return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::MiddleButton) return false;
    if (!watched->inherits("QSystemTrayIconSys")) return false;
    onDoubleClick_();
    return true;
  }

 private:
  std::function<void()> onDoubleClick_;
};

}  // namespace

TrayIcon::TrayIcon(QWidget* mainWindow, QObject* parent)
    : QObject(parent),
      mainWindow_(mainWindow),
      statusNotifier_(StatusNotifierHostRegistered()),
      icon_(new QSystemTrayIcon(this)) {
  QIcon picture = mainWindow->windowIcon();
  if (picture.isNull()) picture = QApplication::windowIcon();
  if (picture.isNull()) picture = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
  icon_->setIcon(picture);

  // Every button's double click ends in ReportDoubleClick, whoever pairs it.
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    // A StatusNotifierItem host reports an activation (a click) and never a
    // double click; on the X11 tray a single click is no command.
    if (why == QSystemTrayIcon::DoubleClick ||
        (statusNotifier_ && why == QSystemTrayIcon::Trigger)) {
      ReportDoubleClick();
    }
  });
  new MiddleDoubleClick(this, [this] { ReportDoubleClick(); });

  // Shown even with no notification area: Qt then waits for one and embeds
  // the icon as soon as a tray host announces itself.
#ifndef _WIN32
  if (statusNotifier_) {
    // The host is a D-Bus service here: the bus reports its coming and going.
    available_ = true;
    auto* service = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                            QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(service, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this] { setAvailable(StatusNotifierHostRegistered()); });
  } else if ((watch_ = X11TrayHostWatch::Open(this))) {
    available_ = watch_->Present();
    connect(watch_, &TrayHostWatch::presentChanged, this, &TrayIcon::setAvailable);
  } else
#endif
  {
    available_ = QSystemTrayIcon::isSystemTrayAvailable();
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this,
            [this] { setAvailable(QSystemTrayIcon::isSystemTrayAvailable()); });
    poll_->start(kAvailabilityPollMs);
  }
  // From the event loop: docking takes round trips to the X server and the
  // tray host, and a main window shown right after its creation, as at the
  // start, then goes to the screen without waiting for them.
  QTimer::singleShot(0, this, [this] { icon_->show(); });

  activate_ = new QTimer(this);
  activate_->setInterval(kActivateRetryMs);
  connect(activate_, &QTimer::timeout, this, &TrayIcon::retryActivation);

  mainWindow->installEventFilter(this);
}

TrayIcon::~TrayIcon() { icon_->hide(); }

void TrayIcon::SetCurrentIcon(const QIcon& icon) {
  if (!icon.isNull()) icon_->setIcon(icon);
}

void TrayIcon::SetPopupMenu(QMenu* menu) {
  if (menu_) disconnect(menu_, nullptr, this, nullptr);
  menu_ = menu;
  icon_->setContextMenu(menu);
  delete menuDoubleClick_;
  if (menu) {
    connect(menu, &QMenu::aboutToShow, this,
            [this] { Guarded([this] { emit menuAboutToShow(); }); });
    menuDoubleClick_ = new MenuDoubleClick(menu, Qt::RightButton, [this] { ReportDoubleClick(); });
  }
}

void TrayIcon::ReportDoubleClick() {
  Guarded([this] { emit dblClick(); });
}

bool TrayIcon::ApplicationVisible() const {
  return mainWindow_ && mainWindow_->isVisible() && !mainWindow_->isMinimized();
}

void TrayIcon::HideApplication() {
  if (!mainWindow_) return;
  if (mainWindow_->isVisible()) {
    // Qt does not hide a window's own top-level children with it.
    hiddenWithMain_.clear();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w != mainWindow_ && w->isVisible() && OwnedBy(w, mainWindow_)) {
        hiddenWithMain_.emplace_back(w);
        HideWhereItIs(w);
      }
    }
  }
  hiddenByUs_ = true;
  // A minimised window keeps its minimised flag while hidden: clearing it now
  // would leave the window manager holding an iconified window (still in its
  // task list, refusing activation later). ShowApplication clears it.
  HideWhereItIs(mainWindow_);
}

void TrayIcon::ShowApplication() {
  if (!mainWindow_) return;
  // Coming back from the tray always means coming back as a normal window.
  // Shown first, then restored: Qt's xcb layer maps a hidden window the
  // moment its minimised state is cleared, before show() has told the window
  // manager where the window belongs, and the window manager places it anew.
  const bool minimised = mainWindow_->isMinimized();
  mainWindow_->show();
  if (minimised) {
    // Shown minimised, the window is mapped iconic and the window manager
    // reports it iconified before it takes the restore: that report is the
    // echo of this show, not a minimise command.
    mainWindow_->setWindowState(mainWindow_->windowState() & ~Qt::WindowMinimized);
    restoring_ = true;
  }
  for (const QPointer<QWidget>& w : hiddenWithMain_) {
    if (!w) continue;
    // The window manager iconifies an owned window along with its owner. Shown
    // in that state, the window would be mapped iconic, and the window
    // manager iconifies the whole family again from its topmost owner: the
    // main window went straight back to the tray. Hidden, the window keeps
    // the position its hiding gave it, so it may be mapped normal at once.
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
  }
  hiddenWithMain_.emplace_back(mainWindow_);
  shownWithMain_ = hiddenWithMain_;
  ResyncFramesOnceFramed(this, std::move(hiddenWithMain_));
  hiddenWithMain_.clear();
  hiddenByUs_ = false;
  mainWindow_->raise();
  mainWindow_->activateWindow();
  // Shown again right after being hidden, Qt's xcb layer hands the window
  // the focus but leaves the widget side believing no window is active, so
  // keys would go nowhere. Check from the event loop for a little while.
  activateTries_ = kActivateTries;
  activeAndFramed_ = false;
  activate_->start();
}

void TrayIcon::retryActivation() {
  if (!mainWindow_ || !mainWindow_->isVisible() || --activateTries_ <= 0) {
    activate_->stop();
    return;
  }
  if (mainWindow_->isActiveWindow()) {
    // Active is not yet settled while a window shown with it waits for the
    // window manager: one it maps after the main window's activation, it
    // gives the focus as a newly shown window. Settled once the main window
    // is still active a look after all of them have their frames.
    const bool framed = std::none_of(shownWithMain_.begin(), shownWithMain_.end(), AwaitsFrame);
    if (framed && activeAndFramed_) activate_->stop();
    activeAndFramed_ = framed;
    return;
  }
  activeAndFramed_ = false;
  if (QGuiApplication::focusWindow() == mainWindow_->windowHandle()) {
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(mainWindow_);
    QT_WARNING_POP
    activate_->stop();
    return;
  }
  mainWindow_->raise();
  mainWindow_->activateWindow();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mainWindow_ && restoring_) {
    // Until the window manager has the window back: in the normal state, or
    // active.
    if (event->type() == QEvent::WindowActivate) restoring_ = false;
    if (event->type() == QEvent::WindowStateChange) {
      if (mainWindow_->isMinimized()) return QObject::eventFilter(watched, event);
      restoring_ = false;
    }
  }
  if (watched == mainWindow_ && event->type() == QEvent::WindowStateChange && autoHide_ &&
      mainWindow_->isMinimized() && Available()) {
    // From the event loop: QWidget::showMinimized shows the window again
    // right after its state change, which would undo a hide made here. The
    // program's own minimise has only asked the window manager to iconify
    // the window; taking that back before hiding keeps the window manager's
    // late answer from minimising the window again once it is shown.
    const bool ownRequest = !event->spontaneous();
    QTimer::singleShot(0, this, [this, ownRequest] {
      if (!mainWindow_ || !autoHide_ || restoring_ || !mainWindow_->isMinimized() || !Available())
        return;
      if (ownRequest) {
        mainWindow_->setWindowState(mainWindow_->windowState() & ~Qt::WindowMinimized);
      }
      HideApplication();
    });
  }
  return QObject::eventFilter(watched, event);
}

void TrayIcon::setAvailable(bool now) {
  if (now == available_) return;
  available_ = now;
  // With the notification area gone a hidden program could not be reached.
  if (!now && hiddenByUs_ && mainWindow_ && !mainWindow_->isVisible()) ShowApplication();
  Guarded([this, now] { emit availableChanged(now); });
}

}  // namespace vellumor
