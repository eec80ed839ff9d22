// Loopback peers for socket tests: sockets bound to a chosen 127.x address
// (so that datagrams and connections come from distinct senders), and the
// bytes a listener takes in.
#pragma once

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/socket.h"
#include "protocol/bytes.h"

namespace ostrel::testing {

inline std::uint32_t Addr(const char* dotted) { return *ParseDotted(dotted); }

// A socket of the type bound to the address and any port; invalid on failure.
inline Socket BoundTo(int type, const char* dotted) {
  Socket s(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = Addr(dotted);
  if (!s || ::bind(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return Socket();
  return s;
}

inline void SendDatagramFrom(const char* source, Endpoint to, const Bytes& bytes) {
  Socket s = BoundTo(SOCK_DGRAM, source);
  ASSERT_TRUE(s);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = to.addr;
  sa.sin_port = htons(to.port);
  ASSERT_EQ(::sendto(s.fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa),
            static_cast<ssize_t>(bytes.size()));
}

// A connection from the address to a listener on 127.0.0.1; invalid when
// it cannot connect.
inline Socket ConnectFrom(const char* dotted, std::uint16_t port) {
  Socket s = BoundTo(SOCK_STREAM, dotted);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = Addr("127.0.0.1");
  sa.sin_port = htons(port);
  if (!s || ::connect(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return Socket();
  return s;
}

// How the other side ended a connection within the time: not yet (or it
// sent a byte), in order, or with a reset.
enum class PeerEnd { Open, InOrder, Reset };
inline PeerEnd EndWithin(const Socket& s, int ms) {
  pollfd p{s.fd(), POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return PeerEnd::Open;
  std::uint8_t b;
  ssize_t got = ::recv(s.fd(), &b, 1, MSG_DONTWAIT);
  if (got == 0) return PeerEnd::InOrder;
  return got < 0 && errno == ECONNRESET ? PeerEnd::Reset : PeerEnd::Open;
}

// A listener on the address; invalid on failure.
inline Socket ListenOn(const char* dotted, int backlog = 16) {
  Socket s = BoundTo(SOCK_STREAM, dotted);
  if (s && ::listen(s.fd(), backlog) != 0) return Socket();
  return s;
}

// Everything one connection sends until it closes (or the time is up);
// none when no connection came within the time.
inline std::optional<Bytes> AcceptAll(const Socket& listener, int timeoutMs) {
  pollfd fds{listener.fd(), POLLIN, 0};
  if (::poll(&fds, 1, timeoutMs) <= 0) return std::nullopt;
  Socket conn(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!conn) return std::nullopt;
  SetIoTimeouts(conn, timeoutMs);
  Bytes all;
  std::uint8_t buf[4096];
  for (;;) {
    ssize_t n = ::recv(conn.fd(), buf, sizeof buf, 0);
    if (n <= 0) break;
    all.insert(all.end(), buf, buf + n);
  }
  return all;
}

// Whether no connection reached the listener before this call. A connection
// made here goes to the back of its queue, behind any whose connect has
// returned, so it comes out first only when none did: after a call that
// would have connected before returning, true says that it did not.
inline bool NoEarlierConnection(const Socket& listener) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
  Socket probe = ConnectTcp({sa.sin_addr.s_addr, ntohs(sa.sin_port)}, 2000);
  static constexpr char kMark[] = "probe";
  if (!probe || !SendAll(probe, kMark, sizeof kMark - 1) || ::shutdown(probe.fd(), SHUT_WR) != 0) return false;
  std::optional<Bytes> first = AcceptAll(listener, 5000);
  return first && AsString(*first) == kMark;
}

// A listener that drops every packet that reaches it, SYNs included, so a
// connect to it hangs unanswered until the connect's own time-out: the peer
// of a test that cuts a connect in progress. (A full accept queue is not
// enough: after a second the kernel answers SYNs again, and the client sees
// its connect succeed.) No listener when the filter cannot be attached.
struct UnansweringListener {
  Socket listener;
  Endpoint at;
  bool ok() const { return static_cast<bool>(listener); }
};
inline UnansweringListener ListenWithoutAnswering() {
  UnansweringListener u;
  u.listener = ListenOn("127.0.0.1", 0);
  if (!u.listener) return u;
  u.at = {Addr("127.0.0.1"), LocalPort(u.listener)};
  sock_filter dropAll[] = {{BPF_RET | BPF_K, 0, 0, 0}};
  const sock_fprog program{1, dropAll};
  if (::setsockopt(u.listener.fd(), SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) u.listener = Socket();
  return u;
}

}  // namespace ostrel::testing
