// The desktop's message bus, as the toolkit may ask for it.
#include "platform/sessionbus.h"

#include <cstdlib>

namespace ostrel {

void StartNoSessionBus() {
  if (const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS"); named && *named) return;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:runtime=yes", 1);
}

}  // namespace ostrel
