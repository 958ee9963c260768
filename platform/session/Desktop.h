#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <string>

class QThread;

// What the program asks of the desktop session: opening a link, and work done
// beside the main thread at start-up.

namespace vellumor {

// The folder of the program file, as the file system names it.
std::filesystem::path ProgramFolder();

// A path as a message shows it: with the system's own separators ('\' on
// Windows, in UTF-8 there), the file system's bytes elsewhere.
std::string PathForMessage(const std::filesystem::path& path);

// Hands a URL to the desktop (mail program, browser); the result is ignored.
// Tests replace the opener to record the URL instead.
using UrlOpener = std::function<void(const QString& url)>;
void OpenUrl(const QString& url);
void SetUrlOpener(UrlOpener opener);  // empty restores QDesktopServices

// A job on a thread of its own, started at construction, for work the
// start-up can do beside the main thread. Its end waits for the job, so a
// job that uses the application's fonts or its bus does not outlive them.
class BackgroundJob {
 public:
  explicit BackgroundJob(std::function<void()> job);
  ~BackgroundJob();
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Returns once the job has run.
  void Wait();

 private:
  QThread* thread_;
};

// Connects to the session bus on a thread of its own while the main thread
// builds the window. The first caption set asks the accessibility bridge,
// and the notification area's check asks the bus too; both then find the
// connection made instead of waiting for it, and where the session has no
// bus, for libdbus to try starting one. Made after the application and gone
// before it. Windows has no session bus: the job does nothing there.
class SessionBusAhead {
 public:
  SessionBusAhead();

 private:
  BackgroundJob job_;
};

}  // namespace vellumor
