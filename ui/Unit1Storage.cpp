// Settings store and window placement of the main window.
//
// Vellumor.xml is read once while Form1 is built and written when Form1 is
// destroyed. In between, the first show restores the placement and the
// monitor switch, FormShow loads the exclusion list, and the close query and
// FormClose put them back into the document. So that an end the program does
// not see loses little, a change the file keeps is also written about a
// second later (SettingsAutoSave), with the same bytes.

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QSessionManager>
#include <QTimer>
#include <optional>
#include <vector>

#include "platform/session/Desktop.h"
#include "platform/session/SignalBridge.h"
#include "platform/window/ErrorBox.h"
#include "platform/window/WindowFrame.h"
#include "settings/ExclusionListStore.h"
#include "settings/FormPlacement.h"
#include "settings/FormStorage.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsLocation.h"
#include "ui/Controls.h"
#include "ui/SettingsAutoSave.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/WindowPlacement.h"

namespace vellumor {

namespace {

QString ProblemText(const SettingsProblem& problem) {
  return QString::fromStdString(problem.Message());
}

}  // namespace

// While the window is built, before FormCreate.
void TForm1::CreateSettingsStore() {
  const SettingsLocation place = SettingsPlace(ProgramFolder());
  privateSettingsFolder_ = place.perUser;
  if (place.perUser) {
    // A folder someone else could have planted or can read is not the
    // user's: its list is not loaded, and nothing of the run goes into it.
    if (const PrivateFolderCheck check = CheckPrivateFolder(place.folder); !check.ok())
      refusedSettingsFolder_ = check.Message();
  }
  JvAppXMLFileStorage1 = std::make_unique<SettingsFile>(place.folder);
  // A damaged or unreadable file is reported once the window is up; the
  // document then holds defaults.
  if (refusedSettingsFolder_.empty()) JvAppXMLFileStorage1->Reload();
  JvFormStorage1 = std::make_unique<FormStorage>(
      JvAppXMLFileStorage1->Document(), kMainFormName,
      JvAppXMLFileStorage1->ReadOnly() || !refusedSettingsFolder_.empty());

  autoSave_ = new SettingsAutoSave(
      JvAppXMLFileStorage1->Document(),
      [this] {
        // What the close would put into the document; the close itself is
        // still to come and saves the placement again.
        const bool placementSaved = placementSaved_;
        SaveFormPlacement();
        placementSaved_ = placementSaved;
        SaveExclusionList();
      },
      [this] { return !FlushSettings(); }, this);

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
  // From here on, with the list about to be loaded, what the window shows is
  // what the file should keep.
  autoSave_->WatchWindow(this);
  autoSave_->WatchSwitch(cbClipAutoOnOff);
  if (Form2) autoSave_->WatchList(Form2->ExList->model());
  QString text;
  if (!refusedSettingsFolder_.empty())
    text = QString::fromStdString(refusedSettingsFolder_);
  else if (const auto& problem = JvAppXMLFileStorage1->LoadProblem())
    text = ProblemText(*problem);
  // Over the window that opens with the defaults, not in the middle of its
  // show.
  if (!text.isEmpty())
    QTimer::singleShot(0, this, [text] { Guarded([&] { ShowErrorBox(text); }); });
}

void TForm1::SettingsAtClose() {
  autoSave_->Stop();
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
  autoSave_->Stop();
  if (formClosed_) return;
  Guarded([this] { SaveFormPlacement(); });
  Guarded([this] { SaveExclusionList(); });
}

void TForm1::SettingsAtDestroy() {
  if (!JvAppXMLFileStorage1) return;
  if (autoSave_) autoSave_->Stop();
  if (!placementSaved_) Guarded([this] { SaveFormPlacement(); });
  Guarded([this] {
    // Every end of the run writes the file, also when nothing changed. The
    // window is closed by now; the box needs none.
    if (const auto problem = FlushSettings()) ShowErrorBox(ProblemText(*problem));
  });
}

std::optional<SettingsProblem> TForm1::FlushSettings() {
  if (!refusedSettingsFolder_.empty()) return std::nullopt;
  // A signal that ends the program at once waits until the file is whole.
  const EndingHeld held;
  return FlushSettingsFile(*JvAppXMLFileStorage1, privateSettingsFolder_);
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

WindowSizes TForm1::PlacementSizes() {
  return {QSize(kMinOuterWidth, kMinOuterHeight), QSize(kDesignClientWidth, kDesignClientHeight)};
}

void TForm1::SaveFormPlacement() {
  FormPlacementSnapshot snapshot = PlacementSnapshotOf(*this, *frame_, PlacementSizes());
  snapshot.clipAutoOnOffChecked = cbClipAutoOnOff->isChecked();
  placementSaved_ = true;
  vellumor::SaveFormPlacement(*JvFormStorage1, snapshot);
}

void TForm1::RestoreFormPlacement() {
  const FormPlacementRestore restore = vellumor::RestoreFormPlacement(
      *JvFormStorage1, PlacementEnvironmentOf(*this, PlacementSizes().minimumOuter));
  if (!restore.versionAccepted) return;
  ApplyRestoredPlacement(*this, *frame_, restore);
  if (restore.clipAutoOnOffChecked) {
    // Setting the switch runs cbClipAutoOnOffClick when it changes, so a
    // stored FALSE turns the monitor off before FormShow.
    cbClipAutoOnOff->setChecked(*restore.clipAutoOnOffChecked);
  }
}

}  // namespace vellumor
