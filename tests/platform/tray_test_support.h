#pragma once

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include "tests/support/XTools.h"

namespace vellumor::testing {

inline QIcon TestIcon() {
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setBrush(Qt::darkBlue);
  painter.drawEllipse(2, 2, 28, 28);
  return QIcon(p);
}

// Gives a plain window the main window's part in these tests: a title, the
// test icon (which a tray icon made for it afterwards takes up), a fixed size
// and place. Showing it is left to the caller.
inline void DressAsMainWindow(QWidget& window) {
  window.setWindowTitle("main window");
  window.setWindowIcon(TestIcon());
  window.resize(420, 380);
  window.move(200, 150);
}

// True when the X window tree holds a window named after this program inside
// the tray host's "panel" window: the icon is embedded in the notification
// area.
inline bool IconEmbeddedInTray() {
  const QString name = '"' + QCoreApplication::applicationName() + '"';
  const QStringList lines =
      QString::fromUtf8(RunTool("xwininfo", {"-root", "-tree"}).out).split('\n');
  auto indent = [](const QString& l) {
    qsizetype i = 0;
    while (i < l.size() && l[i] == ' ') ++i;
    return i;
  };
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (!lines[i].contains("\"panel\"")) continue;
    const qsizetype depth = indent(lines[i]);
    for (qsizetype j = i + 1; j < lines.size() && indent(lines[j]) > depth; ++j) {
      if (lines[j].contains(name)) return true;
    }
  }
  return false;
}

}  // namespace vellumor::testing
