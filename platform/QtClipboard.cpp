/*
 * Passes the desktop clipboard's text through linebreaks in both directions, and counts the writes
 * in progress.
 */
#include "platform/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/LineBreaks.h"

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
  // Qt can report the clipboard change from inside setText, so writing() must be true by then.
  // Done lowers the count again even if setText throws.
  ++writing_;
  struct Done {
    int& n;
    ~Done() { --n; }
  } done{writing_};
  QGuiApplication::clipboard()->setText(platformText, QClipboard::Clipboard);
}

bool QtClipboard::ownsClipboard() { return QGuiApplication::clipboard()->ownsClipboard(); }

}  // namespace vellumor
