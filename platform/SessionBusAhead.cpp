#include "platform/SessionBusAhead.h"

#include <QDBusConnection>

namespace vellumor {

SessionBusAhead::SessionBusAhead()
    : job_([] {
        // The connection is the bus manager's, kept for every later caller
        // on any thread, whether it was made or not.
        (void)QDBusConnection::sessionBus();
      }) {}

}  // namespace vellumor
