#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace vellumor {

// One program per user and settings file. The first program for a file
// holds a lock and answers on a local socket; a second launch by the same
// user for the same file asks it to bring its window back and ends, before
// it has read or written the file.
//
// Both live in a folder of the user's own (mode 0700): vellumor/ in
// $XDG_RUNTIME_DIR, or, where that is not set or not the user's (su, ssh,
// cron), .cache/Vellumor in the user's home, which no one else can write to;
// only without a home of its own the temporary folder's vellumor-UID. A
// folder there that is someone else's, or a link, is never used: with no
// place of its own left the program does not start, rather than run beside
// another one on the same file. Their names are a hash of the settings
// file's canonical path, so a copy of the program reached by another path,
// or a link to its folder, is still the same program; another user has
// another folder and runs a program of their own. The lock is an flock on a
// file (mode 0600), which the kernel releases however the holder ends, so
// the program after a killed one starts normally.
//
// The socket answers the user's own programs only, each within a second and
// a few dozen at a time: a peer that says nothing is dropped, one of another
// user or beyond that number is closed at once, so that no one can use up
// the program's descriptors and keep a second launch from being answered.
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
    Alone,       // the lock cannot be taken there (no flock): runs unguarded
    NoPlace,     // no folder of the user's own for the lock: must not run
    Unanswered,  // a first program holds the file but does not answer
  };

  explicit SingleInstance(const std::filesystem::path& settingsFile, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Takes the lock, or asks the program holding it. A first program that is
  // still starting, or ending, is waited for up to `patience`; once it has
  // ended this program becomes the first.
  static constexpr std::chrono::milliseconds kClaimPatience{3000};
  Role Claim(std::chrono::milliseconds patience = kClaimPatience);

  // The program is ending: the socket closes, so later launches wait for the
  // lock (released when this process ends, after the file is written).
  void StopServing();

  // Where the lock and the socket are; empty when there is no such place.
  QString Folder() const { return folder_; }
  QString LockFileName() const { return lockFile_; }
  QString ServerName() const { return serverName_; }

  // The first one's side: a second launch asks for the window, passing on
  // the activation token its launcher gave it ("show TOKEN\n"), without
  // which Wayland lets no program bring its window forward.
  static constexpr const char* kShowRequest = "show\n";
  static constexpr const char* kShownReply = "shown\n";
  // Other requests, one line each, and their answers: what a second launch
  // asks instead of the window (SetRequest, before Claim), and what the
  // first one answers to them (SetRequestHandler; an empty answer ignores
  // the line). Reply() is the first one's answer to the last request.
  void SetRequest(const QByteArray& request) { request_ = request; }
  void SetRequestHandler(std::function<QByteArray(const QByteArray&)> handler) {
    handler_ = std::move(handler);
  }
  QByteArray Reply() const { return reply_; }
  // Asks the first program without claiming anything; its answer, or
  // nullopt when none came within patience. `heard`, when given, tells
  // whether a program took the request at all: one that took it and kept
  // silent is there but stuck, where no one listening may be a program
  // still starting or already ending.
  std::optional<QByteArray> Ask(const QByteArray& request, std::chrono::milliseconds patience,
                                bool* heard = nullptr);

  // How long a peer may take to ask, and how many may wait at once.
  static constexpr std::chrono::milliseconds kPeerPatience{1000};
  static constexpr int kMaxPeers = 32;

 signals:
  void showRequested();

 private:
  enum class Asked { Shown, Queued, NoAnswer };
  void Serve();
  void TakePeers();
  Asked AskFirst(std::chrono::milliseconds patience);
  void Answer(QLocalSocket* peer);

  QString folder_;
  QString lockFile_;
  QString serverName_;
  std::intptr_t lock_ = -1;  // the system's handle of the lock, when held
  int peers_ = 0;
  QByteArray request_ = kShowRequest;
  QByteArray reply_;
  std::function<QByteArray(const QByteArray&)> handler_;
  QLocalServer* server_ = nullptr;
};

}  // namespace vellumor
