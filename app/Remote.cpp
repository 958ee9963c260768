#include "app/Remote.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <chrono>
#include <exception>
#include <thread>

#include "app/TestTiming.h"
#include "platform/session/Desktop.h"
#include "platform/session/SingleInstance.h"
#include "settings/FileSystem.h"
#include "settings/SettingsLocation.h"
#include "ui/Unit1.h"

namespace vellumor {

namespace {

using std::chrono::milliseconds;

constexpr const char* kConvertRequest = "convert ";
constexpr const char* kConvertedReply = "converted\n";
constexpr const char* kFailedReply = "failed ";
// The clipboard's retry scheme may take up to 3.75 s of an answer.
constexpr milliseconds kAnswerPatience{10000};
// How long a program started for the request may take to answer.
constexpr milliseconds kStartPatience{20000};
constexpr milliseconds kStartPause{100};

// The program itself, hidden, its output not ours: whoever reads our output
// must not wait for a program that runs on. Its process id, 0 when it could
// not be started.
qint64 StartHiddenProgram() {
  QProcess program;
  program.setProgram(QCoreApplication::applicationFilePath());
  program.setArguments({QStringLiteral("--hidden")});
  program.setStandardInputFile(QProcess::nullDevice());
  program.setStandardOutputFile(QProcess::nullDevice());
  program.setStandardErrorFile(QProcess::nullDevice());
  qint64 pid = 0;
  return program.startDetached(&pid) ? pid : 0;
}

// Detached, the program is not our child: once it has ended, no process of
// that id is left for us to see, or only a zombie until whoever took it in
// collects it.
bool Runs(qint64 pid) {
  if (files::ProcessIsGone(static_cast<long>(pid))) return false;
  // Windows keeps no zombies; an ended process there is gone above.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray fields = stat.readAll();
  const qsizetype name = fields.lastIndexOf(')');
  return name < 0 || fields.mid(name + 2, 1) != "Z";
}

// Asks the program started for the request until it answers, or until it
// has ended (it found a first program that does not answer) and the one
// that may have taken over has had a last word.
std::optional<QByteArray> AskStartedProgram(SingleInstance& instance, const QByteArray& request,
                                            qint64 pid) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < PatienceForTests(kStartPatience).count()) {
    std::this_thread::sleep_for(kStartPause);
    const bool ended = !Runs(pid);
    bool heard = false;
    std::optional<QByteArray> reply =
        instance.Ask(request, PatienceForTests(kAnswerPatience), &heard);
    if (reply || heard || ended) return reply;
  }
  return std::nullopt;
}

}  // namespace

QByteArray AnswerLaunch(TForm1* form, const QByteArray& line) {
  if (line == kHiddenRequest) return "here\n";
  if (!line.startsWith(kConvertRequest) || !line.endsWith('\n')) return {};
  bool ok = false;
  const int mode = line.mid(8).trimmed().toInt(&ok);
  if (!ok || mode < 0 || mode > 4) return QByteArray(kFailedReply) + "unknown case mode\n";
  try {
    form->ConvertClipboard(mode);
    return kConvertedReply;
  } catch (const std::exception& e) {
    return QByteArray(kFailedReply) + QByteArray(e.what()).replace('\n', ' ') + "\n";
  }
}

int ConvertByRunningProgram(int mode, std::ostream& err) {
  SingleInstance instance(SettingsFileName(ProgramFolder()));
  const QByteArray request = kConvertRequest + QByteArray::number(mode) + "\n";
  bool heard = false;
  std::optional<QByteArray> reply =
      instance.Ask(request, PatienceForTests(kAnswerPatience), &heard);
  // One that took the request and kept silent is there but stuck: another
  // program would only find it and end. Where no one listens, none runs, or
  // one is starting or ending: a program started now either runs or finds
  // that one and ends.
  if (!reply && !heard) {
    const qint64 pid = StartHiddenProgram();
    if (pid == 0) {
      err << "Vellumor: the program could not be started\n";
      return 1;
    }
    reply = AskStartedProgram(instance, request, pid);
  }
  if (!reply) {
    err << "Vellumor: the running program could not be reached\n";
    return 1;
  }
  if (*reply == kConvertedReply) return 0;
  if (reply->startsWith(kFailedReply)) {
    err << "Vellumor: " << reply->mid(7).toStdString();
    return 1;
  }
  err << "Vellumor: the running program gave no answer to --convert\n";
  return 1;
}

}  // namespace vellumor
