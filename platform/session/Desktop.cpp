#include "platform/session/Desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFile>
#include <QThread>
#include <QUrl>
#include <utility>

namespace vellumor {

std::filesystem::path ProgramFolder() {
  return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
}

namespace {
UrlOpener& Opener() {
  static UrlOpener opener;
  return opener;
}
}  // namespace

void OpenUrl(const QString& url) {
  if (Opener())
    Opener()(url);
  else
    QDesktopServices::openUrl(QUrl(url));
}

void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

BackgroundJob::BackgroundJob(std::function<void()> job) : thread_(QThread::create(std::move(job))) {
  thread_->start();
}

BackgroundJob::~BackgroundJob() {
  Wait();
  delete thread_;
}

void BackgroundJob::Wait() { thread_->wait(); }

SessionBusAhead::SessionBusAhead()
    : job_([] {
        // The connection is the bus manager's, kept for every later caller
        // on any thread, whether it was made or not.
        (void)QDBusConnection::sessionBus();
      }) {}

}  // namespace vellumor
