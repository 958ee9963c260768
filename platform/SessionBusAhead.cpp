#include "platform/SessionBusAhead.h"

#include <QDBusConnection>
#include <QThread>

namespace vellumor {

SessionBusAhead::SessionBusAhead()
    : thread_(QThread::create([] {
        // The connection is the bus manager's, kept for every later caller
        // on any thread, whether it was made or not.
        (void)QDBusConnection::sessionBus();
      })) {
  thread_->start();
}

SessionBusAhead::~SessionBusAhead() {
  thread_->wait();
  delete thread_;
}

}  // namespace vellumor
