#include "platform/window/ErrorBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringView>
#include <exception>

namespace vellumor {
namespace {

ErrorBoxShower& Shower() {
  static ErrorBoxShower shower;
  return shower;
}

void ShowRealBox(const QString& caption, const QString& message) {
  QMessageBox box(QMessageBox::Critical, caption, message, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

}  // namespace

QString ErrorBoxMessage(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

QString ErrorBoxCaptionFor(const QString& programFile) {
  QString name = QFileInfo(programFile).fileName();
  if (const qsizetype stop = name.indexOf(u'.'); stop >= 0) name.truncate(stop);
  // Letter by letter with the simple one-to-one mapping, so the title keeps
  // its length; the first character stays as it is.
  QString out;
  out.reserve(name.size());
  bool first = true;
  for (char32_t c : name.toUcs4()) {
    const char32_t mapped = first ? c : QChar::toLower(c);
    first = false;
    if (QChar::requiresSurrogates(mapped)) {
      out.append(QChar(QChar::highSurrogate(mapped)));
      out.append(QChar(QChar::lowSurrogate(mapped)));
    } else {
      out.append(QChar(static_cast<char16_t>(mapped)));
    }
  }
  return out;
}

QString ErrorBoxCaption() { return ErrorBoxCaptionFor(QCoreApplication::applicationFilePath()); }

void ShowErrorBox(const QString& message) {
  const QString caption = ErrorBoxCaption();
  const QString text = ErrorBoxMessage(message);
  if (Shower())
    Shower()(caption, text);
  else
    ShowRealBox(caption, text);
}

void SetErrorBoxShower(ErrorBoxShower shower) { Shower() = std::move(shower); }

void Guarded(const std::function<void()>& handler) noexcept {
  try {
    try {
      handler();
    } catch (const std::exception& e) {
      ShowErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
      ShowErrorBox(QStringLiteral("An unexpected error occurred"));
    }
  } catch (...) {
    // The box itself failed (out of memory, a throwing test shower): there is
    // nowhere left to report to, and Qt must not see it.
  }
}

}  // namespace vellumor
