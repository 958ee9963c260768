#include "app/Remote.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <chrono>
#include <exception>
#include <thread>

#include "platform/session/Desktop.h"
#include "platform/session/SingleInstance.h"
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
// must not wait for a program that runs on.
bool StartHiddenProgram() {
  QProcess program;
  program.setProgram(QCoreApplication::applicationFilePath());
  program.setArguments({QStringLiteral("--hidden")});
  program.setStandardInputFile(QProcess::nullDevice());
  program.setStandardOutputFile(QProcess::nullDevice());
  program.setStandardErrorFile(QProcess::nullDevice());
  return program.startDetached();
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
  std::optional<QByteArray> reply = instance.Ask(request, kAnswerPatience);
  if (!reply) {
    // None runs, or one is still starting: a program started now either
    // runs or finds that one and ends.
    if (!StartHiddenProgram()) {
      err << "Vellumor: the program could not be started\n";
      return 1;
    }
    QElapsedTimer waited;
    waited.start();
    while (!reply && waited.elapsed() < kStartPatience.count()) {
      std::this_thread::sleep_for(kStartPause);
      reply = instance.Ask(request, kAnswerPatience);
    }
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
