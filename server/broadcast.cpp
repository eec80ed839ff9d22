// The server's datagrams; see broadcast.h.
#include "server/broadcast.h"

#include <cerrno>

#include "platform/socket.h"
#include "server/error.h"

namespace ostrel::server {

int SendBroadcastMessage(std::uint16_t code, std::uint16_t port, std::uint32_t addrHostOrder) {
  // A socket that cannot be had for one datagram is that datagram's failure,
  // not the server's: no poll or request may end the process.
  switch (SendCodeFromFreshSocket(code, {NetOrder(addrHostOrder), port})) {
    case BroadcastResult::Sent: return 0;
    case BroadcastResult::SocketFailed: ERROR_RECORD("Can't open datagram socket", ""); break;
    case BroadcastResult::BindFailed: ERROR_RECORD("Can't bind local address", ""); break;
    case BroadcastResult::OptionFailed: ERROR_RECORD("setsockopt() failed. Unable to set SO_BROADCAST", ""); break;
    case BroadcastResult::SendFailed: ERROR_RECORD("Unable to send broadcast message", ""); break;
  }
  ErrorHandler(SEV_WARNING, "Unable to send broadcast message", ERRSRC_CRT, errno);
  return 1;
}

}  // namespace ostrel::server
