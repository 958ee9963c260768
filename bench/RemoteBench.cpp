// `Vellumor --convert upper` against a program running hidden, as a desktop
// shortcut or a script calls it: the time from starting the command to its
// end, which comes once the result is on the clipboard, for 1 MiB of mixed
// text that this program holds on the clipboard as another program would.
// Each round's clipboard is checked against the core's conversion. Ends with
// its goal line.

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/Corpus.h"
#include "bench/GoalLine.h"
#include "bench/WindowBenchSupport.h"
#include "core/CaseModes.h"
#include "core/CaseStream.h"

namespace vellumor::bench {
namespace {

constexpr int kRounds = 21;
constexpr qsizetype kTextBytes = 1 << 20;

// The corpus cut to 1 MiB of UTF-8 at a character's edge, its lines ending
// in LF as text on the X clipboard does.
QString OneMebibyteOfText() {
  const std::u16string corpus = MakeCorpus(kTextBytes);
  QString text = QString::fromStdU16String(corpus);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QByteArray utf8 = text.toUtf8();
  qsizetype end = std::min(kTextBytes, utf8.size());
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  return QString::fromUtf8(utf8.left(end));
}

QString Converted(const QString& text) {
  std::u16string units = text.toStdU16String();
  ConvertWholeText(kUpperCase, {}, units);
  return QString::fromStdU16String(units);
}

// One run of the command to its end, the event loop turning meanwhile so
// that our clipboard is served; milliseconds, or a negative number when it
// failed.
double TimedConvert(const QString& program) {
  QProcess command;
  command.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  command.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer timer;
  timer.start();
  command.start(program, {QStringLiteral("--convert"), QStringLiteral("upper")});
  if (!QTest::qWaitFor([&] { return command.state() == QProcess::NotRunning; }, 30000)) {
    command.kill();
    command.waitForFinished(5000);
    return -1;
  }
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  return command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0 ? ms : -1;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 1e9;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace
}  // namespace vellumor::bench

int main(int argc, char** argv) {
  using namespace vellumor::bench;
  QGuiApplication app(argc, argv);
  const ProgramCopy copy(QStringLiteral(VELLUMOR_PROGRAM));
  const QString& program = copy.path;
  if (program.isEmpty()) {
    std::printf("the program could not be copied: not measured\n");
    return 1;
  }
  QProcess running;
  running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  running.start(program, {QStringLiteral("--hidden")});
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Up and answering once a small conversion has come through.
  clipboard->setText(QStringLiteral("warm up"));
  bool up = false;
  for (int i = 0; i < 5 && !up; ++i) up = TimedConvert(program) >= 0;
  const QString text = OneMebibyteOfText();
  const QString expected = Converted(text);
  std::vector<double> times;
  int wrong = 0;
  for (int i = 0; up && i < kRounds; ++i) {
    clipboard->setText(text);
    const double ms = TimedConvert(program);
    if (ms < 0) continue;
    if (clipboard->text() != expected) {
      ++wrong;
      continue;
    }
    times.push_back(ms);
  }
  running.terminate();
  running.waitForFinished(10000);
  std::printf("--convert upper on %lld bytes: %zu of %d rounds, %d converted wrongly",
              static_cast<long long>(text.toUtf8().size()), times.size(), kRounds, wrong);
  if (!times.empty()) {
    std::printf(", fastest %.1f ms, slowest %.1f ms", *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()));
  }
  std::printf("\n");
  if (times.size() < kRounds / 2 + 1) {
    std::printf("--convert upper on 1 MiB: not measured\n");
    return 1;
  }
  return PrintGoalLine(Median(times), "--convert upper on 1 MiB (ms)", true, 60) ? 0 : 1;
}
