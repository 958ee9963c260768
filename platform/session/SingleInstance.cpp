#include "platform/session/SingleInstance.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <system_error>
#include <thread>

#include "platform/session/InstanceLock.h"
#include "platform/window/ErrorBox.h"

namespace vellumor {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kConnectWait{250};
constexpr milliseconds kRetryPause{50};
// A request is one short line (a show request may carry an activation
// token); a peer sending more is not one of us.
constexpr qint64 kMaxToken = 400;
constexpr qint64 kMaxRequest = kMaxToken + 16;
constexpr const char* kShowWithToken = "show ";
constexpr const char* kTokenVariable = "XDG_ACTIVATION_TOKEN";

// A token as the desktop hands them out: printable, no spaces.
bool PlausibleToken(const QByteArray& token) {
  if (token.isEmpty() || token.size() > kMaxToken) return false;
  return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c <= '~'; });
}

// What the launcher gave this launch to bring a window forward with; on
// Wayland only such a token lets a program take the focus, and the launch
// that holds it is not the one whose window is to come forward.
QByteArray ShowRequest() {
  const QByteArray token = qgetenv(kTokenVariable);
  if (!PlausibleToken(token)) return SingleInstance::kShowRequest;
  return kShowWithToken + token + '\n';
}

// The token a second launch passed on becomes this program's own: Qt's
// Wayland shell takes it from the environment at the window's next
// activation, and removes it there. Elsewhere it would only be handed down
// to the programs this one starts.
bool TakeShowRequest(const QByteArray& line) {
  if (line == SingleInstance::kShowRequest) return true;
  if (!line.startsWith(kShowWithToken) || !line.endsWith('\n')) return false;
  const QByteArray token = line.mid(5).chopped(1);
  if (!PlausibleToken(token)) return false;
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    qputenv(kTokenVariable, token);
  }
  return true;
}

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
      if (TakeShowRequest(line)) {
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
  socket.write(request_ == kShowRequest ? ShowRequest() : request_);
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

std::optional<QByteArray> SingleInstance::Ask(const QByteArray& request, milliseconds patience,
                                              bool* heard) {
  if (heard != nullptr) *heard = false;
  if (serverName_.isEmpty()) return std::nullopt;
  QLocalSocket socket;
  socket.connectToServer(serverName_);
  if (!socket.waitForConnected(static_cast<int>(kConnectWait.count()))) return std::nullopt;
  socket.write(request);
  if (!socket.waitForBytesWritten(static_cast<int>(kConnectWait.count()))) return std::nullopt;
  if (heard != nullptr) *heard = true;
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
