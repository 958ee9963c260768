// The lock and the socket of one program per user and settings file on
// Windows: a named mutex in the session's namespace and a named pipe, both
// named after the user's security identifier, so that another user of the
// same session has names of their own. The system releases the mutex
// however its holder ends (an ended holder leaves it abandoned, which the
// next program takes), so the program after a killed one starts normally.

#include <windows.h>

#include <QLocalServer>

#include "platform/session/InstanceLock.h"
#include "platform/windows/WinUser.h"

namespace vellumor::instance {

QString PrivatePlace() {
  const std::wstring sid = CurrentUserSid();
  if (sid.empty()) return QString();
  return QStringLiteral("Vellumor-") + QString::fromStdWString(sid);
}

// "Local\" is the namespace of the user's session.
QString LockName(const QString& place, const QString& key) {
  return QStringLiteral("Local\\") + place + QLatin1Char('-') + key;
}

// Qt puts the pipe under \\.\pipe\.
QString SocketName(const QString& place, const QString& key) {
  return place + QLatin1Char('-') + key;
}

LockTry TryLock(const QString& name, std::intptr_t& handle) {
  const std::wstring wide = name.toStdWString();
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, wide.c_str());
  if (mutex == nullptr) {
    // A mutex of that name that we may not open is someone else's: it is
    // never taken for ours, and nothing answers for it either.
    return ::GetLastError() == ERROR_ACCESS_DENIED ? LockTry::HeldByOther : LockTry::NotLockable;
  }
  switch (::WaitForSingleObject(mutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      handle = reinterpret_cast<std::intptr_t>(mutex);
      return LockTry::Taken;
    case WAIT_TIMEOUT:
      ::CloseHandle(mutex);
      return LockTry::HeldByOther;
    default:
      ::CloseHandle(mutex);
      return LockTry::NotLockable;
  }
}

// From the thread that took it, as a mutex must be.
void ReleaseLock(std::intptr_t handle) {
  auto* mutex = reinterpret_cast<HANDLE>(handle);
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

bool Listen(QLocalServer& server, const QString& name) {
  // The pipe's access list admits the user alone.
  server.setSocketOptions(QLocalServer::UserAccessOption);
  return server.listen(name);
}

// The access list keeps other users out already; a peer that comes anyway
// (a handle passed on) is looked at by its process's user.
bool SameUser(qintptr socket) {
  ULONG processId = 0;
  if (!::GetNamedPipeClientProcessId(reinterpret_cast<HANDLE>(socket), &processId)) return true;
  return ProcessOfCurrentUser(processId);
}

}  // namespace vellumor::instance
