// The server's datagrams; see broadcast.h.
#include "server/broadcast.h"

#include <cerrno>

#include "platform/socket.h"
#include "server/error.h"

namespace ostrel::server {

int SendBroadcastMessage(std::uint16_t code, std::uint16_t port, std::uint32_t addrHostOrder) {
  // A socket that cannot be had for one datagram is that datagram's failure,
  // not the server's: no poll or request may end the process.
  const char* failure = "Unable to send broadcast message";
  switch (SendCodeFromFreshSocket(code, {NetOrder(addrHostOrder), port})) {
    case BroadcastResult::Sent: return 0;
    case BroadcastResult::SocketFailed: failure = "Can't open datagram socket"; break;
    case BroadcastResult::BindFailed: failure = "Can't bind local address"; break;
    case BroadcastResult::OptionFailed: failure = "setsockopt() failed. Unable to set SO_BROADCAST"; break;
    case BroadcastResult::SendFailed: break;
  }
  REPORT_ERROR(SEV_WARNING, failure, "", errno);
  return 1;
}

}  // namespace ostrel::server
