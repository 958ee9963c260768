// The lock and the socket of one program per user and settings file on a
// POSIX system: an flock on a file and a Unix socket, both in a folder of the
// user's own (see platform/session/SingleInstance.h for the rule).

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <cerrno>

#include "platform/session/InstanceLock.h"

namespace vellumor::instance {
namespace {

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

}  // namespace

// The first place that is ours alone. Every launch of the user looks in the
// same order, so a session without a runtime folder still finds the lock of
// one that has the same home.
QString PrivatePlace() {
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

QString LockName(const QString& place, const QString& key) {
  return place + QLatin1Char('/') + key + QStringLiteral(".lock");
}

QString SocketName(const QString& place, const QString& key) {
  return place + QLatin1Char('/') + key + QStringLiteral(".socket");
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

LockTry TryLock(const QString& name, std::intptr_t& handle) {
  const QByteArray path = QFile::encodeName(name);
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return LockTry::NotLockable;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return LockTry::NotLockable;
  }
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    handle = fd;
    return LockTry::Taken;
  }
  const bool held = errno == EWOULDBLOCK;
  ::close(fd);
  return held ? LockTry::HeldByOther : LockTry::NotLockable;
}

// The lock file stays: removing it could let two programs lock two files of
// one name. Closing releases the lock.
void ReleaseLock(std::intptr_t handle) {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

bool Listen(QLocalServer& server, const QString& name) {
  QLocalServer::removeServer(name);
  if (!server.listen(name)) return false;
  ::chmod(QFile::encodeName(name).constData(), 0600);
  return true;
}

}  // namespace vellumor::instance
