// Settings store and window placement of the main window.
//
// Vellumor.xml is read once while Form1 is built and written once when Form1
// is destroyed. In between, the first show restores the placement and the
// monitor switch, FormShow loads the exclusion list, and the close query and
// FormClose put them back into the document.

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ErrorBox.h"
#include "settings/ExclusionListStore.h"
#include "settings/FormPlacement.h"
#include "settings/FormStorage.h"
#include "settings/SettingsFile.h"
#include "ui/Controls.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace vellumor {

namespace {

QString& SettingsFolderSetting() {
  static QString folder;
  return folder;
}

QString ProblemText(const SettingsProblem& problem) {
  return QString::fromStdString(problem.Message());
}

// Sees the window's events before the window does and never consumes one.
class EventWatcher : public QObject {
 public:
  EventWatcher(QObject* parent, std::function<void(QEvent*)> watch)
      : QObject(parent), watch_(std::move(watch)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    try {
      watch_(e);
    } catch (...) {
      // Only bookkeeping happens here; Qt must not see an exception.
    }
    return false;
  }

 private:
  std::function<void(QEvent*)> watch_;
};

constexpr Qt::WindowStates kNotNormal =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// Windows' rectangles keep right and bottom outside, Qt's inside.
PlacementRect AsPlacementRect(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// How the file names a window state; a minimised state wins over the rest.
FormShowState ShowStateOf(Qt::WindowStates state) {
  if (state & Qt::WindowMinimized) return FormShowState::Minimized;
  if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) return FormShowState::Maximized;
  return FormShowState::Normal;
}

int ScreenDensity(const QWidget& w) {
  const QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
  return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

QSize DesktopSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->virtualGeometry().size() : QSize();
}

}  // namespace

void TForm1::SetSettingsFolder(const QString& folder) { SettingsFolderSetting() = folder; }

QString TForm1::SettingsFolder() {
  const QString& folder = SettingsFolderSetting();
  return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

// While the window is built, before FormCreate.
void TForm1::CreateSettingsStore() {
  const QByteArray folder = QFile::encodeName(SettingsFolder());
  JvAppXMLFileStorage1 =
      std::make_unique<SettingsFile>(std::filesystem::path(folder.toStdString()));
  // A damaged or unreadable file is reported once the window is up; the
  // document then holds defaults.
  JvAppXMLFileStorage1->Reload();
  JvFormStorage1 = std::make_unique<FormStorage>(JvAppXMLFileStorage1->Document(), kMainFormName,
                                                 JvAppXMLFileStorage1->ReadOnly());

  placementWatcher_ = new EventWatcher(this, [this](QEvent* e) { WatchPlacement(e); });
  installEventFilter(placementWatcher_);
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { SettingsAtQuit(); });
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    Guarded([&] {
      if (const auto problem = SaveForSessionEnd()) {
        if (manager.allowsErrorInteraction()) ShowErrorBox(ProblemText(*problem));
      }
    });
  });
}

void TForm1::SettingsAtFirstShow() {
  // The frame may become known with no move or resize of the client.
  if (QWindow* window = windowHandle()) window->installEventFilter(placementWatcher_);
  Guarded([this] { RestoreFormPlacement(); });
  if (const auto& problem = JvAppXMLFileStorage1->LoadProblem()) {
    // Over the window that opens with the defaults, not in the middle of
    // its show.
    const QString text = ProblemText(*problem);
    QTimer::singleShot(0, this, [text] { Guarded([&] { ShowErrorBox(text); }); });
  }
}

void TForm1::SettingsAtClose() {
  Guarded([this] { SaveFormPlacement(); });
  Guarded([this] {
    TCloseAction action = caHide;
    FormClose(this, action);
  });
}

// The application is ending without the window having been closed (the
// session's end hides nothing first, and a window hidden to the notification
// area is not closed by the quit): the run's list would be lost otherwise.
void TForm1::SettingsAtQuit() {
  if (formClosed_) return;
  Guarded([this] { SaveFormPlacement(); });
  Guarded([this] { SaveExclusionList(); });
}

void TForm1::SettingsAtDestroy() {
  if (!JvAppXMLFileStorage1) return;
  if (!placementSaved_) Guarded([this] { SaveFormPlacement(); });
  Guarded([this] {
    // Every end of the run writes the file, also when nothing changed. The
    // window is closed by now; the box needs none.
    if (const auto problem = JvAppXMLFileStorage1->Flush()) ShowErrorBox(ProblemText(*problem));
  });
}

std::optional<SettingsProblem> TForm1::SaveForSessionEnd() {
  Guarded([this] { SaveFormPlacement(); });
  Guarded([this] { SaveExclusionList(); });
  return JvAppXMLFileStorage1->Flush();
}

void TForm1::FormClose(QObject*, TCloseAction&) {
  formClosed_ = true;
  SaveExclusionList();
}

void TForm1::LoadExclusionList() {
  if (!Form2) return;
  for (const std::u16string& item : vellumor::LoadExclusionItems(*JvFormStorage1)) {
    Form2->AppendItem(item);
  }
}

void TForm1::SaveExclusionList() {
  if (!Form2) return;
  const std::vector<std::u16string> items = Form2->Items();
  vellumor::SaveExclusionItems(*JvFormStorage1, items);
}

// ---- Placement -----------------------------------------------------------

namespace {

// A restored frame is asked for again when the window manager has put the
// window elsewhere, but not for ever: it may have rules of its own.
constexpr int kMaxFrameCorrections = 3;

// The frame's margins around the client, once the window manager has framed
// the window. Taken from the window system each time rather than from the
// widget's copy, which may keep what was measured in the middle of the
// framing (seen with openbox: a frame window not yet grown to size, giving
// negative margins, or the client still at the frame's corner).
std::optional<QMargins> FrameMargins(const QWidget& w) {
  const QWindow* window = w.windowHandle();
  if (window == nullptr) return std::nullopt;
  const QMargins m = window->frameMargins();
  if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0 || m.isNull()) {
    return std::nullopt;
  }
  return m;
}

// The frame rectangle, as the file keeps it.
QRect FrameRect(const QWidget& w) {
  const std::optional<QMargins> m = FrameMargins(w);
  return m ? w.geometry().marginsAdded(*m) : w.frameGeometry();
}

}  // namespace

// Qt knows the window's client rectangle; the file keeps the frame, as
// Windows does. The frame is known only once the window manager has put one
// around the window, and a maximised, minimised or hidden window shows none
// of its normal size, so the normal frame is taken as the window leaves it.
void TForm1::WatchPlacement(QEvent* e) {
  const QEvent::Type type = e->type();
  const std::optional<QMargins> margins = FrameMargins(*this);
  if (type == QEvent::WindowStateChange || type == QEvent::Hide) {
    // Sent before the window system moves or unmaps anything.
    const Qt::WindowStates before =
        type == QEvent::Hide ? windowState() : static_cast<QWindowStateChangeEvent*>(e)->oldState();
    if (isVisible() && margins && !(before & kNotNormal) && !pendingFrame_.isValid()) {
      normalFrame_ = FrameRect(*this);
    }
  }

  if (minimiseWhenShown_ && type == QEvent::Expose && windowHandle() &&
      windowHandle()->isExposed()) {
    // A request made before the window manager has taken the window in may
    // be lost; and the state Qt reports meanwhile may lack the maximised one
    // that is about to come, so the whole state is given.
    const Qt::WindowStates state = minimiseWhenShown_;
    minimiseWhenShown_ = {};
    QTimer::singleShot(0, this,
                       [this, state] { Guarded([this, state] { setWindowState(state); }); });
  }

  // A restored rectangle was given before the frame's margins were known, and
  // the window manager places a new window as it sees fit while it frames it.
  // Once it has done so and activated the window, what the window system
  // reports is settled: the frame itself gets the rectangle.
  if (!pendingFrame_.isValid()) return;
  const bool settled = type == QEvent::WindowActivate ||
                       (e->spontaneous() && isActiveWindow() &&
                        (type == QEvent::Move || type == QEvent::Resize ||
                         type == QEvent::WindowStateChange || type == QEvent::Expose));
  if (!settled || !isVisible() || !margins || (windowState() & kNotNormal)) return;
  if (geometry().marginsAdded(*margins) == pendingFrame_ ||
      frameCorrections_ >= kMaxFrameCorrections) {
    pendingFrame_ = QRect();
    return;
  }
  const QRect client = pendingFrame_.marginsRemoved(*margins);
  if (geometry() == client) return;  // asked for; the window manager answers
  ++frameCorrections_;
  setGeometry(client);
}

QRect TForm1::NormalFrame() const {
  if (isVisible() && !(windowState() & kNotNormal)) {
    // Until the frame has taken it, the restored one is what the window gets.
    return pendingFrame_.isValid() ? pendingFrame_ : FrameRect(*this);
  }
  if (normalFrame_.isValid()) return normalFrame_;
  // Never seen in its normal state: Qt's own idea of the normal rectangle,
  // which has no frame yet.
  const QRect normal = normalGeometry();
  return normal.isValid() ? normal : geometry();
}

void TForm1::SaveFormPlacement() {
  const Qt::WindowStates state = windowState();
  // A window hidden to the notification area comes back shown, so it is
  // stored as it will come back: normal or maximised, never minimised.
  const bool minimised = isVisible() && (state & Qt::WindowMinimized);
  const FormShowState show = ShowStateOf(minimised ? state : state & ~Qt::WindowMinimized);

  FormPlacementSnapshot snapshot;
  snapshot.placement = PlacementAsWindowsReports(show, AsPlacementRect(NormalFrame()),
                                                 minimised && (state & Qt::WindowMaximized));
  snapshot.applicationMinimized = minimised;
  snapshot.pixelsPerInch = ScreenDensity(*this);
  const QSize desktop = DesktopSize();
  snapshot.desktopWidth = desktop.width();
  snapshot.desktopHeight = desktop.height();
  snapshot.clipAutoOnOffChecked = cbClipAutoOnOff->isChecked();
  placementSaved_ = true;
  vellumor::SaveFormPlacement(*JvFormStorage1, snapshot);
}

void TForm1::RestoreFormPlacement() {
  FormPlacementEnvironment environment;
  // The window has no place of its own yet, the window manager gives it one:
  // nothing to apply unless the file holds a rectangle.
  environment.current =
      PlacementAsWindowsReports(ShowStateOf(windowState()), PlacementRect{}, false);
  environment.pixelsPerInch = ScreenDensity(*this);
  const QSize desktop = DesktopSize();
  environment.desktopWidth = desktop.width();
  environment.desktopHeight = desktop.height();
  environment.pointOnScreen = [](int x, int y) {
    return QGuiApplication::screenAt(QPoint(x, y)) != nullptr;
  };
  const FormPlacementRestore restore = vellumor::RestoreFormPlacement(*JvFormStorage1, environment);
  if (!restore.versionAccepted) return;

  bool restoreToMaximized = false;
  if (restore.applyPlacement) {
    const PlacementRect& r = restore.placement.normalPosition;
    const QRect frame(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // Not yet mapped: the frame's position is given as such (which also
    // turns the window manager's own placement off); the size goes to the
    // client until the frame's margins are known (see WatchPlacement).
    resize(frame.size());
    // Measured with openbox: only both together place the frame, not the
    // client, at that point.
    if (QWindow* window = windowHandle()) window->setFramePosition(frame.topLeft());
    move(frame.topLeft());
    pendingFrame_ = frame;
    normalFrame_ = frame;
    restoreToMaximized = (restore.placement.flags & kWpfRestoreToMaximized) != 0;
  }

  if (restore.showState) {
    switch (*restore.showState) {
      case FormShowState::Normal:
        if (windowState() & kNotNormal) setWindowState(windowState() & ~kNotNormal);
        break;
      case FormShowState::Maximized:
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        break;
      case FormShowState::Minimized:
        // Shown first, minimised right after it has appeared; one minimised
        // from maximised comes back maximised.
        minimiseWhenShown_ = Qt::WindowMinimized;
        if (restoreToMaximized) {
          setWindowState(windowState() | Qt::WindowMaximized);
          minimiseWhenShown_ |= Qt::WindowMaximized;
        }
        break;
    }
  }

  if (restore.clipAutoOnOffChecked) {
    // Setting the switch runs cbClipAutoOnOffClick when it changes, so a
    // stored FALSE turns the monitor off before FormShow.
    cbClipAutoOnOff->setChecked(*restore.clipAutoOnOffChecked);
  }
}

}  // namespace vellumor
