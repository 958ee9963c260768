#pragma once

// What one program per user and settings file asks of the system, one file
// per system: a place of the user's own where the lock and the socket are
// named, the lock itself, and who is at the other end of the socket.
// SingleInstance builds its rule on these.

#include <QString>
#include <QtGlobal>
#include <cstdint>

class QLocalServer;

namespace vellumor::instance {

// The place; empty when the user has none, and the program must not run.
QString PrivatePlace();

// The names of the lock and of the socket for key (a hash of the settings
// file's canonical path) in place.
QString LockName(const QString& place, const QString& key);
QString SocketName(const QString& place, const QString& key);

enum class LockTry {
  Taken,        // ours until released or until the process ends
  HeldByOther,  // another program holds it: that one is to be asked
  NotLockable,  // no lock can be had there at all
};
// handle: what ReleaseLock takes back, when Taken.
LockTry TryLock(const QString& name, std::intptr_t& handle);
void ReleaseLock(std::intptr_t handle);

// Listens on name for the user's own programs only. A socket a killed
// holder of the lock left behind is the new holder's to replace.
bool Listen(QLocalServer& server, const QString& name);

// Whether the peer on socket is the user's own program.
bool SameUser(qintptr socket);

}  // namespace vellumor::instance
