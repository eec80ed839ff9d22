// Machines played on the loopback addresses 127.0.0.x by tests and
// benchmarks: a connection that comes from one of them (the server tells
// machines apart by the address a connection comes from), and a listening
// socket on one of them.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "platform/socket.h"

namespace ostrel::testkit {

// Bound to `source` (dotted), connected to 127.0.0.1:port; invalid on failure.
inline Socket ConnectFrom(const std::string& source, std::uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in local{}, to{};
  local.sin_family = to.sin_family = AF_INET;
  local.sin_addr.s_addr = *ParseDotted(source);
  to.sin_addr.s_addr = *ParseDotted("127.0.0.1");
  to.sin_port = htons(port);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(s.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    return {};
  return s;
}

// Listening on `address` (dotted), port `port` (0: any); invalid on failure.
inline Socket ListenAt(const std::string& address, std::uint16_t port, int backlog = 16) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = *ParseDotted(address);
  sa.sin_port = htons(port);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s.fd(), backlog) != 0) return {};
  return s;
}

}  // namespace ostrel::testkit
