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
#include <QScreen>
#include <QSessionManager>
#include <QTimer>
#include <optional>
#include <vector>

#include "platform/ErrorBox.h"
#include "platform/WindowFrame.h"
#include "settings/ExclusionListStore.h"
#include "settings/FormPlacement.h"
#include "settings/FormStorage.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsLocation.h"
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

QString TForm1::SettingsFolder() { return QFile::decodeName(SettingsPlace().folder.c_str()); }

SettingsLocation TForm1::SettingsPlace() {
  const QString& folder = SettingsFolderSetting();
  if (!folder.isEmpty()) return {QFile::encodeName(folder).toStdString(), false};
  return SettingsFolderFor(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
}

// While the window is built, before FormCreate.
void TForm1::CreateSettingsStore() {
  const SettingsLocation place = SettingsPlace();
  privateSettingsFolder_ = place.perUser;
  JvAppXMLFileStorage1 = std::make_unique<SettingsFile>(place.folder);
  // A damaged or unreadable file is reported once the window is up; the
  // document then holds defaults.
  JvAppXMLFileStorage1->Reload();
  JvFormStorage1 = std::make_unique<FormStorage>(JvAppXMLFileStorage1->Document(), kMainFormName,
                                                 JvAppXMLFileStorage1->ReadOnly());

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
    if (const auto problem = FlushSettings()) ShowErrorBox(ProblemText(*problem));
  });
}

std::optional<SettingsProblem> TForm1::FlushSettings() {
  if (privateSettingsFolder_ && !JvAppXMLFileStorage1->ReadOnly()) {
    // A user's own settings are nobody else's to read.
    if (auto reason = MakePrivateFolder(JvAppXMLFileStorage1->FileName().parent_path())) {
      return SettingsProblem{SettingsProblem::Kind::WriteFailed,
                             JvAppXMLFileStorage1->FileName().string(), 0, *reason};
    }
  }
  return JvAppXMLFileStorage1->Flush();
}

std::optional<SettingsProblem> TForm1::SaveForSessionEnd() {
  Guarded([this] { SaveFormPlacement(); });
  Guarded([this] { SaveExclusionList(); });
  return FlushSettings();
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

void TForm1::SaveFormPlacement() {
  const Qt::WindowStates state = windowState();
  // A window hidden to the notification area comes back shown, so it is
  // stored as it will come back: normal or maximised, never minimised.
  const bool minimised = isVisible() && (state & Qt::WindowMinimized);
  const FormShowState show = ShowStateOf(minimised ? state : state & ~Qt::WindowMinimized);

  // A window never seen in its normal state has no normal rectangle of its
  // own: it is given the one it would get.
  std::optional<PlacementRect> normal;
  if (const std::optional<QRect> frame = frame_->KnownNormalFrame()) {
    normal = AsPlacementRect(*frame);
  }
  const QSize frameSize =
      frame_->FrameSize().isValid()
          ? frame_->FrameSize()
          : QSize(kMinOuterWidth - kDesignClientWidth, kMinOuterHeight - kDesignClientHeight);
  NormalRectLimits limits;
  limits.designWidth = kDesignClientWidth + frameSize.width();
  limits.designHeight = kDesignClientHeight + frameSize.height();
  limits.minimumWidth = kMinOuterWidth;
  limits.minimumHeight = kMinOuterHeight;
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen) limits.workArea = AsPlacementRect(screen->availableGeometry());

  FormPlacementSnapshot snapshot;
  snapshot.placement = PlacementAsWindowsReports(show, NormalRectToSave(normal, limits),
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
  // The window has no place of its own yet, the desktop gives it one:
  // nothing to apply unless the file holds a rectangle.
  environment.current =
      PlacementAsWindowsReports(ShowStateOf(windowState()), PlacementRect{}, false);
  environment.pixelsPerInch = ScreenDensity(*this);
  const QSize desktop = DesktopSize();
  environment.desktopWidth = desktop.width();
  environment.desktopHeight = desktop.height();
  environment.minimumWidth = kMinOuterWidth;
  environment.minimumHeight = kMinOuterHeight;
  environment.pointOnScreen = [](int x, int y) {
    return QGuiApplication::screenAt(QPoint(x, y)) != nullptr;
  };
  const FormPlacementRestore restore = vellumor::RestoreFormPlacement(*JvFormStorage1, environment);
  if (!restore.versionAccepted) return;

  bool restoreToMaximized = false;
  if (restore.applyPlacement) {
    // The file keeps the frame, as Windows does.
    const PlacementRect& r = restore.placement.normalPosition;
    frame_->RestoreFrame(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    restoreToMaximized = (restore.placement.flags & kWpfRestoreToMaximized) != 0;
  }
  if (restore.showState) ApplyShowState(*restore.showState, restoreToMaximized);

  if (restore.clipAutoOnOffChecked) {
    // Setting the switch runs cbClipAutoOnOffClick when it changes, so a
    // stored FALSE turns the monitor off before FormShow.
    cbClipAutoOnOff->setChecked(*restore.clipAutoOnOffChecked);
  }
}

void TForm1::ApplyShowState(FormShowState state, bool restoreToMaximized) {
  switch (state) {
    case FormShowState::Normal:
      if (windowState() & kNotNormal) setWindowState(windowState() & ~kNotNormal);
      break;
    case FormShowState::Maximized:
      setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
      break;
    case FormShowState::Minimized: {
      // Shown first, minimised right after it has appeared; one minimised
      // from maximised comes back maximised.
      Qt::WindowStates whenShown = Qt::WindowMinimized;
      if (restoreToMaximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
        whenShown |= Qt::WindowMaximized;
      }
      frame_->SetStateWhenShown(whenShown);
      break;
    }
  }
}

}  // namespace vellumor
