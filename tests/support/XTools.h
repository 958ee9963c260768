#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest/QTest>

// The X desktop's own tools as "another program", run while our event loop
// keeps going: a tool that talks to our windows (xclip reading our
// clipboard, say) needs us to answer it while it runs.
namespace vellumor::testing {

struct ToolResult {
  bool finished = false;
  int exitCode = -1;
  QByteArray out;
};

inline ToolResult RunTool(const QString& program, const QStringList& args,
                          const QByteArray* input = nullptr, int timeoutMs = 10000) {
  QProcess p;
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.start(program, args);
  ToolResult r;
  if (!p.waitForStarted(timeoutMs)) return r;
  if (input != nullptr) p.write(*input);
  p.closeWriteChannel();
  r.finished = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
  if (!r.finished) {
    p.kill();
    p.waitForFinished(1000);
    return r;
  }
  r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput();
  return r;
}

// Another program copies text (UTF-8) to an X selection, "clipboard" or
// "primary". xclip keeps serving it in the background until someone else
// takes the selection over.
inline bool CopyByOtherProgram(const QByteArray& utf8, const QString& selection = "clipboard",
                               const QString& target = QString()) {
  QStringList args{"-selection", selection, "-i"};
  if (!target.isEmpty()) args << "-t" << target;
  QProcess p;
  // No pipes: the background xclip would hold them open.
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start("xclip", args);
  if (!p.waitForStarted(5000)) return false;
  p.write(utf8);
  p.closeWriteChannel();
  const bool done = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000);
  return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// What another program gets when it pastes from the selection, as bytes.
inline QByteArray PasteByOtherProgram(const QString& selection = "clipboard") {
  return RunTool("xclip", {"-selection", selection, "-o"}).out;
}

}  // namespace vellumor::testing
