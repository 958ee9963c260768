#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <filesystem>

class QLocalServer;
class QLocalSocket;

namespace vellumor {

// One program per user and settings file. The first program for a file
// holds a lock and answers on a local socket; a second launch by the same
// user for the same file asks it to bring its window back and ends, before
// it has read or written the file.
//
// Both live in a folder of the user's own (mode 0700): vellumor/ in
// $XDG_RUNTIME_DIR, or vellumor-UID in the temporary folder when that is not
// set or not the user's. Their names are a hash of the settings file's
// canonical path, so a copy of the program reached by another path, or a
// link to its folder, is still the same program; another user has another
// folder and runs a program of their own. The lock is an flock on a file
// (mode 0600), which the kernel releases however the holder ends, so the
// program after a killed one starts normally.
//
//   SingleInstance instance(settingsFile);
//   switch (instance.Claim()) { case Role::Second: return 0; ... }
//   connect(&instance, &SingleInstance::showRequested, ...);
//   ... run ...
//   instance.StopServing();  // the end: later launches wait for it
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Role {
    First,       // this program serves the file
    Second,      // the first one was asked to show its window; end now
    Alone,       // no place for the lock that is the user's own: runs unguarded
    Unanswered,  // a first program holds the file but does not answer
  };

  explicit SingleInstance(const std::filesystem::path& settingsFile, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Takes the lock, or asks the program holding it. A first program that is
  // still starting, or ending, is waited for up to `patience`; once it has
  // ended this program becomes the first.
  Role Claim(std::chrono::milliseconds patience = std::chrono::milliseconds(3000));

  // The program is ending: the socket closes, so later launches wait for the
  // lock (released when this process ends, after the file is written).
  void StopServing();

  // Where the lock and the socket are; empty when there is no such place.
  QString LockFileName() const { return lockFile_; }
  QString ServerName() const { return serverName_; }

  // The first one's side: a second launch asks for the window.
  static constexpr const char* kShowRequest = "show\n";
  static constexpr const char* kShownReply = "shown\n";

 signals:
  void showRequested();

 private:
  enum class Asked { Shown, Queued, NoAnswer };
  bool TryLock(bool& lockable);
  void Serve();
  Asked AskFirst(std::chrono::milliseconds patience);
  void Answer(QLocalSocket* peer);

  QString folder_;
  QString lockFile_;
  QString serverName_;
  int lockFd_ = -1;
  QLocalServer* server_ = nullptr;
};

}  // namespace vellumor
