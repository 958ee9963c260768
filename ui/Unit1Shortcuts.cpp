// Global shortcuts of the main window: the keys, their dialog and the
// conversion they ask of the core.
#include <QSystemTrayIcon>

#include "core/CaseStream.h"
#include "platform/clipboard/QtClipboard.h"
#include "platform/tray/TrayIcon.h"
#include "platform/window/ErrorBox.h"
#include "settings/FormStorage.h"
#include "settings/GlobalShortcutStore.h"
#include "ui/GlobalShortcutsDialog.h"
#include "ui/SettingsAutoSave.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace vellumor {

namespace {

// A value the file lacks gives the mode its default key; an empty one
// keeps the mode without a key.
GlobalShortcutKeys StoredKeys(const FormStorage& storage) {
  GlobalShortcutKeys keys = DefaultGlobalShortcutKeys();
  const GlobalShortcutTexts texts = LoadGlobalShortcutTexts(storage);
  for (int mode = 0; mode < kGlobalShortcutCount; ++mode) {
    if (!texts[mode]) continue;
    keys[mode] = QKeySequence::fromString(QString::fromStdU16String(*texts[mode]),
                                          QKeySequence::PortableText);
  }
  return keys;
}

}  // namespace

// The same conversion as --convert gives the clipboard's text.
std::u16string TForm1::ConvertTaken(int mode, std::u16string text) {
  const std::vector<std::u16string> items = Form2 ? Form2->Items() : std::vector<std::u16string>{};
  ConvertWholeText(mode, items, text);
  return text;
}

void TForm1::CreateGlobalShortcuts() {
  globalShortcuts_ = OpenGlobalShortcuts();
  globalShortcuts_->SetConvert(&TForm1::ConvertTaken);
  connect(globalShortcuts_.get(), &GlobalShortcuts::notice, this, [this](const QString& text) {
    if (JvTrayIcon1 && JvTrayIcon1->Available())
      JvTrayIcon1->icon()->showMessage(QStringLiteral("Vellumor"), text,
                                       QSystemTrayIcon::Information, 4000);
  });
  shortcutKeys_ = StoredKeys(*JvFormStorage1);
  shortcutGrabs_ = globalShortcuts_->SetKeys(shortcutKeys_);
}

ShortcutGrabs TForm1::ApplyGlobalShortcuts(const GlobalShortcutKeys& keys) {
  shortcutKeys_ = keys;
  shortcutGrabs_ = globalShortcuts_->SetKeys(keys);
  std::array<std::u16string, kGlobalShortcutValues> texts;
  for (int mode = 0; mode < kGlobalShortcutCount; ++mode)
    texts[mode] = keys[mode].toString(QKeySequence::PortableText).toStdU16String();
  SaveGlobalShortcutTexts(*JvFormStorage1, texts);
  // Into the file soon, like the other values, not only at the end.
  if (autoSave_) autoSave_->Changed();
  return shortcutGrabs_;
}

// While the dialog is open the keys are let go, so that a key in use can be
// typed into it (to give it another mode, say); they are held again when it
// closes, the ones chosen or the ones before.
void TForm1::actGlobalShortcutsExecute(QObject*) {
  if (!ShortcutsDialog) {
    ShortcutsDialog = new TGlobalShortcutsDialog(
        [this](const GlobalShortcutKeys& keys) {
          const ShortcutGrabs grabs = ApplyGlobalShortcuts(keys);
          if (!ShortcutsDialog->isVisible()) return grabs;
          for (const ShortcutGrab grab : grabs) {
            // The dialog stays open: let the keys go again meanwhile.
            if (grab != ShortcutGrab::Grabbed && grab != ShortcutGrab::Off) {
              globalShortcuts_->SetKeys({});
              break;
            }
          }
          return grabs;
        },
        this);
    // A window of its own, so that it opens also while the main window is
    // hidden to the notification area.
    ShortcutsDialog->setWindowFlag(Qt::Window, true);
    connect(ShortcutsDialog, &QDialog::finished, this, [this](int result) {
      if (result != QDialog::Accepted) shortcutGrabs_ = globalShortcuts_->SetKeys(shortcutKeys_);
    });
  }
  if (!ShortcutsDialog->isVisible()) {
    ShortcutsDialog->ShowKeys(shortcutKeys_, shortcutGrabs_);
    globalShortcuts_->SetKeys({});
  }
  ShortcutsDialog->show();
  ShortcutsDialog->raise();
  ShortcutsDialog->activateWindow();
}

void TForm1::MonitorReported() {
  if (globalShortcuts_ && globalShortcuts_->ClipboardIsRounds()) return;
  Guarded([this] { JvClipboardMonitor1Change(JvClipboardMonitor1); });
}

}  // namespace vellumor
