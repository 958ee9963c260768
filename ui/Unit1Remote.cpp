// What the command line asks of the running main window: to start hidden,
// and to convert the clipboard's text.
#include <stdexcept>
#include <string>

#include "core/CaseStream.h"
#include "core/ClipboardAccess.h"
#include "core/ClipboardRetry.h"
#include "platform/clipboard/ClipboardStandIns.h"
#include "platform/tray/TrayIcon.h"
#include "platform/window/ErrorBox.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace vellumor {

void TForm1::StartHidden() {
  if (!JvTrayIcon1->Available()) {
    showMinimized();
    return;
  }
  // As showEvent's first show, which then never comes: the list must be
  // loaded before the end of the run saves it.
  shown_ = true;
  SettingsAtFirstShow();
  if (BeforeFormShow) Guarded(BeforeFormShow);
  Guarded([this] { FormShow(this); });
  JvTrayIcon1->HideApplication();
}

void TForm1::ConvertClipboard(int mode) {
  ClipboardAccess& clipboard = clipboard_->Clipboard();
  bool hasText = false;
  std::u16string text;
  WithClipboardRetry(clipboard_->Time(), [&] {
    hasText = clipboard.hasText();
    text = hasText ? clipboard.readText() : std::u16string();
  });
  if (!hasText || text.empty()) throw std::runtime_error("there is no text on the clipboard");
  const std::vector<std::u16string> items = Form2 ? Form2->Items() : std::vector<std::u16string>{};
  ConvertWholeText(mode, items, text);
  WithClipboardRetry(clipboard_->Time(), [&] { clipboard.writeText(text); });
}

}  // namespace vellumor
