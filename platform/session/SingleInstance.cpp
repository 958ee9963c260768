#include "platform/session/SingleInstance.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <system_error>
#include <thread>

#include "platform/session/InstanceLock.h"
#include "platform/window/ErrorBox.h"

namespace vellumor {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kConnectWait{250};
constexpr milliseconds kRetryPause{50};
// A request is one short line; a peer sending more is not one of us.
constexpr qint64 kMaxRequest = 64;

// The file need not exist yet; the folders leading to it are resolved.
QByteArray CanonicalName(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(file, ec);
  if (ec) canonical = std::filesystem::absolute(file, ec);
  if (ec) canonical = file;
  // UTF-8 on every system, whatever the system's own code page.
  const std::u8string name = canonical.u8string();
  return QByteArray(reinterpret_cast<const char*>(name.data()),
                    static_cast<qsizetype>(name.size()));
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& settingsFile, QObject* parent)
    : QObject(parent), folder_(instance::PrivatePlace()) {
  if (folder_.isEmpty()) return;
  const QString key = QString::fromLatin1(
      QCryptographicHash::hash(CanonicalName(settingsFile), QCryptographicHash::Sha256)
          .toHex()
          .left(32));
  lockFile_ = instance::LockName(folder_, key);
  serverName_ = instance::SocketName(folder_, key);
}

SingleInstance::~SingleInstance() {
  StopServing();
  if (lock_ >= 0) instance::ReleaseLock(lock_);
}

SingleInstance::Role SingleInstance::Claim(milliseconds patience) {
  if (folder_.isEmpty()) return Role::NoPlace;
  QElapsedTimer waited;
  waited.start();
  while (true) {
    const instance::LockTry taken = instance::TryLock(lockFile_, lock_);
    if (taken == instance::LockTry::Taken) {
      Serve();
      return Role::First;
    }
    if (taken == instance::LockTry::NotLockable) return Role::Alone;
    const milliseconds left = patience - milliseconds(waited.elapsed());
    switch (AskFirst(std::max(left, kConnectWait))) {
      case Asked::Shown:
      case Asked::Queued:
        return Role::Second;
      case Asked::NoAnswer:
        break;
    }
    // Starting (locked, not yet listening) or ending (no longer listening,
    // still writing the file): once it has ended, the lock is ours.
    if (waited.elapsed() >= patience.count()) return Role::Unanswered;
    std::this_thread::sleep_for(kRetryPause);
  }
}

void SingleInstance::Serve() {
  server_ = new QLocalServer(this);
  // What a killed first program left behind; only the lock's holder may
  // remove it.
  if (!instance::Listen(*server_, serverName_)) return;
  connect(server_, &QLocalServer::newConnection, this, [this] { TakePeers(); });
}

void SingleInstance::TakePeers() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    if (peers_ >= kMaxPeers || !instance::SameUser(peer->socketDescriptor())) {
      peer->abort();
      peer->deleteLater();
      continue;
    }
    ++peers_;
    connect(peer, &QObject::destroyed, this, [this] { --peers_; });
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    // One of us asks at once; a peer that keeps silent only holds a
    // descriptor.
    QTimer::singleShot(kPeerPatience, peer, [peer] {
      peer->abort();
      peer->deleteLater();
    });
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] { Answer(peer); });
    Answer(peer);
  }
}

void SingleInstance::Answer(QLocalSocket* peer) {
  Guarded([&] {
    while (peer->canReadLine()) {
      const QByteArray line = peer->readLine(kMaxRequest + 1);
      QByteArray reply;
      if (line == kShowRequest) {
        emit showRequested();
        reply = kShownReply;
      } else if (handler_) {
        reply = handler_(line);
      }
      if (reply.isEmpty()) continue;
      peer->write(reply);
      peer->flush();
      peer->disconnectFromServer();
      return;
    }
    if (peer->bytesAvailable() > kMaxRequest) peer->abort();
  });
}

SingleInstance::Asked SingleInstance::AskFirst(milliseconds patience) {
  QLocalSocket socket;
  socket.connectToServer(serverName_);
  if (!socket.waitForConnected(static_cast<int>(kConnectWait.count()))) return Asked::NoAnswer;
  socket.write(request_);
  if (!socket.waitForBytesWritten(static_cast<int>(kConnectWait.count()))) return Asked::NoAnswer;
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < patience.count()) {
    if (socket.canReadLine()) {
      reply_ = socket.readLine();
      return reply_ == kShownReply ? Asked::Shown : Asked::Queued;
    }
    if (socket.state() != QLocalSocket::ConnectedState) break;
    socket.waitForReadyRead(static_cast<int>(patience.count() - waited.elapsed()));
  }
  if (socket.canReadLine()) return Asked::Shown;
  // Closed without an answer: the first program is ending.
  if (socket.state() != QLocalSocket::ConnectedState) return Asked::NoAnswer;
  // Busy; the request waits in its socket until it has time for it.
  return Asked::Queued;
}

std::optional<QByteArray> SingleInstance::Ask(const QByteArray& request, milliseconds patience) {
  if (serverName_.isEmpty()) return std::nullopt;
  QLocalSocket socket;
  socket.connectToServer(serverName_);
  if (!socket.waitForConnected(static_cast<int>(kConnectWait.count()))) return std::nullopt;
  socket.write(request);
  if (!socket.waitForBytesWritten(static_cast<int>(kConnectWait.count()))) return std::nullopt;
  QElapsedTimer waited;
  waited.start();
  while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState &&
         waited.elapsed() < patience.count()) {
    socket.waitForReadyRead(static_cast<int>(patience.count() - waited.elapsed()));
  }
  if (!socket.canReadLine()) return std::nullopt;
  return socket.readLine();
}

void SingleInstance::StopServing() {
  if (!server_) return;
  server_->close();
  delete server_;
  server_ = nullptr;
}

}  // namespace vellumor
