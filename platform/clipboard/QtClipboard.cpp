#include "platform/clipboard/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/editor/LineBreaks.h"
#include "platform/window/ErrorBox.h"

namespace vellumor {

bool QtClipboard::hasText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  return data != nullptr && data->hasText();
}

std::u16string QtClipboard::readText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (data == nullptr || !data->hasText()) return {};
  return linebreaks::FromClipboard(data->text());
}

void QtClipboard::writeText(std::u16string_view text) {
  QString platformText = linebreaks::ToLf(text);
  ++writing_;
  struct Done {
    int& n;
    ~Done() { --n; }
  } done{writing_};
  QGuiApplication::clipboard()->setText(platformText, QClipboard::Clipboard);
}

bool QtClipboard::ownsClipboard() { return QGuiApplication::clipboard()->ownsClipboard(); }

ClipboardMonitor::ClipboardMonitor(ClipboardAccess& clipboard, QObject* parent)
    : QObject(parent), clipboard_(clipboard) {
  connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard) reported();
  });
}

void ClipboardMonitor::reported() {
  if (!enabled_) return;
  // Our own write is reported either from inside it (X11 does so) or later
  // from the queue, when we still own what we put there.
  if (clipboard_.writing() || clipboard_.ownsClipboard()) return;
  Guarded([this] { emit changed(); });
}

}  // namespace vellumor
