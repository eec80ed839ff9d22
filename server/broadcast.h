// One code as one datagram from a fresh socket: the server's broadcasts and
// its datagrams to a single machine's console.
#pragma once

#include <cstdint>

namespace ostrel::server {

// Sends the code as one datagram to the address (host byte order) and port
// from a fresh socket. 0 sent, 1 failed.
int SendBroadcastMessage(std::uint16_t code, std::uint16_t port, std::uint32_t addrHostOrder);

}  // namespace ostrel::server
