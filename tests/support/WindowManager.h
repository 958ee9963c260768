#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include "tests/support/XTools.h"

// The window manager as the tests see it: what it says of a window, and the
// commands it takes from other programs (xdotool, wmctrl, xprop).
namespace vellumor::testing {

// xdotool with these words; its output, trimmed. With a display, on that X
// server instead of ours.
inline QString Xdotool(const QStringList& args, const QString& display = QString()) {
  if (!display.isEmpty()) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  return QString::fromUtf8(RunTool(QStringLiteral("xdotool"), args, nullptr, 15000).out).trimmed();
}

// A left click at a point of another program's window (X window id), in its
// client area.
inline void Click(const QString& window, int x, int y) {
  Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
           QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

// Asks the window manager to activate the window until it is the active one.
inline bool Activate(const QString& window) {
  return QTest::qWaitFor(
      [&] {
        Xdotool({QStringLiteral("windowactivate"), window});
        return Xdotool({QStringLiteral("getactivewindow")}) == window;
      },
      10000);
}

// Asks for one of our own windows to be activated until it is the active one.
// A window shown again just after it was hidden can have the request dropped
// while the window manager still handles the hiding; a user would click the
// window again, so the request is repeated now and then, not flooded.
inline bool ActivateUntilActive(QWidget& w) {
  QElapsedTimer asked;
  return QTest::qWaitFor(
      [&] {
        if (w.isActiveWindow()) return true;
        if (!asked.isValid() || asked.elapsed() >= 250) {
          w.activateWindow();
          asked.start();
        }
        return false;
      },
      10000);
}

// The X window of a shown window. Not QWidget::winId(): Qt's xcb layer
// re-creates the native window at the next show after the stays-on-top hint
// changed, and the widget keeps reporting the old, destroyed one.
inline QString NativeId(const QWidget& w) {
  return w.windowHandle() ? QString::number(w.windowHandle()->winId()) : QString();
}

// The window manager's state of a window (_NET_WM_STATE), as xprop prints it.
inline QByteArray NetWmState(const QWidget& w) {
  return RunTool(QStringLiteral("xprop"),
                 {QStringLiteral("-id"), NativeId(w), QStringLiteral("_NET_WM_STATE")})
      .out;
}

// A window's client area as the X server has it, on the screen. Qt reports
// the place and size it has asked for at once; the window manager's answer
// has come once the server has them too.
inline QRect ServerGeometry(const QWidget& w) {
  const QByteArray info =
      RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), NativeId(w)}).out;
  const auto field = [&](const QByteArray& name) {
    const qsizetype at = info.indexOf(name);
    return at < 0 ? -1 : info.mid(at + name.size()).split('\n').front().trimmed().toInt();
  };
  return QRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
               field("Height:"));
}

// The window is in the window manager's list of managed windows (what a task
// bar shows).
inline bool Managed(const QWidget& w) {
  if (!w.windowHandle()) return false;
  const QByteArray list = RunTool(QStringLiteral("xprop"),
                                  {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")})
                              .out;
  return list.contains("0x" +
                       QByteArray::number(static_cast<qulonglong>(w.windowHandle()->winId()), 16));
}

// The window manager's own minimise command, as another program gives it.
inline void MinimiseByWindowManager(const QWidget& w) {
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), NativeId(w)});
}

// The window ids of an xprop answer such as "NAME(WINDOW): window id # 0x1, 0x2".
inline QStringList WindowIds(const QString& xpropLine) {
  const qsizetype hash = xpropLine.indexOf('#');
  if (hash < 0) return {};
  QStringList ids = xpropLine.mid(hash + 1).split(',', Qt::SkipEmptyParts);
  for (QString& id : ids) id = id.trimmed();
  return ids;
}

// The window manager's close command for a window (what its close button
// does), as another program gives it; true when the command was taken.
inline bool CloseByWindowManager(const QString& window) {
  const ToolResult r =
      RunTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window},
              nullptr, 15000);
  return r.finished && r.exitCode == 0;
}

// The window's frame as the window system has it now (the widget's own
// frameGeometry may keep margins measured while the window was being framed).
inline QRect Frame(const QWidget& w) {
  const QWindow* window = w.windowHandle();
  return window ? w.geometry().marginsAdded(window->frameMargins()) : w.frameGeometry();
}

}  // namespace vellumor::testing
