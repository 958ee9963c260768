#include "platform/session/Desktop.h"

#include <QCoreApplication>
#ifndef _WIN32
#include <QDBusConnection>
#endif
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QUrl>
#include <utility>

namespace vellumor {

std::filesystem::path ProgramFolder() {
#ifdef _WIN32
  // Qt names it with '/'; the file system's own name has '\\'.
  return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdWString();
#else
  return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
#endif
}

std::string PathForMessage(const std::filesystem::path& path) {
#ifdef _WIN32
  return QDir::toNativeSeparators(QString::fromStdWString(path.wstring())).toStdString();
#else
  return path.string();
#endif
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
#ifndef _WIN32
        // The connection is the bus manager's, kept for every later caller
        // on any thread, whether it was made or not.
        (void)QDBusConnection::sessionBus();
#endif
      }) {
}

}  // namespace vellumor
