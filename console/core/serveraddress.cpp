// Where the console's requests go.
#include "console/core/serveraddress.h"

#include "platform/netsettings.h"

namespace ostrel {

Endpoint ServerAddress::requestEndpoint() const { return {addr(), Net().serverRequestPort}; }

}  // namespace ostrel
