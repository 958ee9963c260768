#include "platform/session/SingleInstance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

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

// A folder that is ours alone: a real folder (not a link), owned by us, no
// access for anyone else. One that exists with looser modes but is ours is
// tightened; one that is someone else's is refused.
bool MakePrivateFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(path.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) return false;
  return true;
}

// $XDG_RUNTIME_DIR counts only as the XDG base directory rules have it: absolute, a
// folder, ours, for us alone.
QString RuntimeFolder() {
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return QString();
  struct stat st;
  if (::stat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    return QString();
  }
  return QFile::decodeName(runtime);
}

// A home counts when it is a folder of ours that no one else may write to:
// then nothing in it was put there by another user.
bool OwnHome(const char* home) {
  if (home == nullptr || home[0] != '/') return false;
  struct stat st;
  return ::stat(home, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

// The home's cache folder, made when missing. A link there is the user's
// own doing (no one else can write the home); where it leads must be ours
// and closed to others all the same.
QString CacheFolder() {
  const char* home = ::getenv("HOME");
  if (!OwnHome(home)) {
    const passwd* pw = ::getpwuid(::geteuid());
    home = pw != nullptr && OwnHome(pw->pw_dir) ? pw->pw_dir : nullptr;
  }
  if (home == nullptr) return QString();
  QString cache = QFile::decodeName(home) + QStringLiteral("/.cache");
  const QByteArray path = QFile::encodeName(cache);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return QString();
  struct stat st;
  if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 022) != 0) {
    return QString();
  }
  return cache;
}

// The first place that is ours alone. Every launch of the user looks in the
// same order, so a session without a runtime folder still finds the lock of
// one that has the same home.
QString PrivateFolder() {
  QStringList places;
  if (const QString runtime = RuntimeFolder(); !runtime.isEmpty()) {
    places << runtime + QStringLiteral("/vellumor");
  }
  if (const QString cache = CacheFolder(); !cache.isEmpty()) {
    places << cache + QStringLiteral("/Vellumor");
  } else {
    places << QDir::tempPath() + QStringLiteral("/vellumor-") + QString::number(::geteuid());
  }
  for (const QString& folder : places) {
    if (MakePrivateFolder(folder)) return folder;
  }
  return QString();
}

// The socket is closed to others by its folder; root, or a descriptor
// passed on, could still reach it.
bool SameUser(qintptr socket) {
  struct ucred peer {};
  socklen_t size = sizeof peer;
  if (::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    return false;
  }
  return peer.uid == ::geteuid();
}

// The file need not exist yet; the folders leading to it are resolved.
QByteArray CanonicalName(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(file, ec);
  if (ec) canonical = std::filesystem::absolute(file, ec);
  if (ec) canonical = file;
  return QByteArray::fromStdString(canonical.string());
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& settingsFile, QObject* parent)
    : QObject(parent), folder_(PrivateFolder()) {
  if (folder_.isEmpty()) return;
  const QString key = QString::fromLatin1(
      QCryptographicHash::hash(CanonicalName(settingsFile), QCryptographicHash::Sha256)
          .toHex()
          .left(32));
  lockFile_ = folder_ + QLatin1Char('/') + key + QStringLiteral(".lock");
  serverName_ = folder_ + QLatin1Char('/') + key + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance() {
  StopServing();
  // The lock file stays: removing it could let two programs lock two files
  // of one name. Closing releases the lock.
  if (lockFd_ >= 0) ::close(lockFd_);
}

SingleInstance::Role SingleInstance::Claim(milliseconds patience) {
  if (folder_.isEmpty()) return Role::NoPlace;
  QElapsedTimer waited;
  waited.start();
  while (true) {
    bool lockable = true;
    if (TryLock(lockable)) {
      Serve();
      return Role::First;
    }
    if (!lockable) return Role::Alone;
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

bool SingleInstance::TryLock(bool& lockable) {
  lockable = false;
  const QByteArray path = QFile::encodeName(lockFile_);
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return false;
  }
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    lockFd_ = fd;
    lockable = true;
    return true;
  }
  lockable = errno == EWOULDBLOCK;
  ::close(fd);
  return false;
}

void SingleInstance::Serve() {
  server_ = new QLocalServer(this);
  // What a killed first program left behind; only the lock's holder may
  // remove it.
  QLocalServer::removeServer(serverName_);
  if (!server_->listen(serverName_)) return;
  ::chmod(QFile::encodeName(serverName_).constData(), 0600);
  connect(server_, &QLocalServer::newConnection, this, [this] { TakePeers(); });
}

void SingleInstance::TakePeers() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    if (peers_ >= kMaxPeers || !SameUser(peer->socketDescriptor())) {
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
