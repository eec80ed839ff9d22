// Sockets for the suite: an owning descriptor, the 2-byte datagrams of the
// poll protocol and the short TCP exchanges. Every send uses MSG_NOSIGNAL,
// every connect and read can be bounded in time, and nothing here blocks for
// ever unless the caller asks it to.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// An IPv4 address in network byte order and a port in host byte order.
struct Endpoint {
  std::uint32_t addr = 0;
  std::uint16_t port = 0;
};

std::string Dotted(std::uint32_t addr);
// A dotted IPv4 address, in network byte order; none for anything else.
std::optional<std::uint32_t> ParseDotted(std::string_view text);
// Converts an address from host to network byte order and back.
std::uint32_t NetOrder(std::uint32_t hostOrder);
std::uint32_t HostOrder(std::uint32_t netOrder);

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { close(); }
  Socket(Socket&& o) noexcept : fd_(o.release()) {}
  Socket& operator=(Socket&& o) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release();
  void close();
  // Shuts both directions down; wakes a thread blocked on this socket.
  void shutdownBoth() const;
  // Closes at once with a reset rather than an orderly close: the peer
  // learns that what it sent was not taken, whatever had arrived of it.
  void abort();

 private:
  int fd_ = -1;
};

// An eventfd that wakes threads waiting in poll(); used to stop services.
class WakeFd {
 public:
  WakeFd();
  // False when the eventfd could not be made (errno set then): a service
  // that relies on it to stop must not start without it.
  bool ok() const { return fd_.valid(); }
  int fd() const { return fd_.fd(); }
  void signal() const;
  bool signalled() const;

 private:
  Socket fd_;
};

// ---- UDP -------------------------------------------------------------------

// A UDP socket bound to any address and the port (0: any port). Never sets
// SO_REUSEADDR: a second owner of a port must fail to bind. Invalid on
// failure, with errno set; `stage` tells which call failed.
enum class OpenStage { Socket, Bind, Option };
Socket OpenUdp(std::uint16_t port, bool broadcast, OpenStage* failedAt = nullptr);
// The port a bound socket got.
std::uint16_t LocalPort(const Socket& s);

enum class RecvStatus { Code, WrongSize, Error, TimedOut, Woken };
struct Datagram {
  RecvStatus status = RecvStatus::Error;
  std::uint16_t code = 0;
  Endpoint from;
  std::size_t size = 0;  // the datagram's real length (MSG_TRUNC)
};
// Waits for one datagram (timeoutMs < 0: no limit) or for the wake-up.
// Only a datagram of exactly two bytes is a Code; longer and shorter ones are
// reported as WrongSize with their real length, never cut to fit.
Datagram ReceiveCode(const Socket& s, int timeoutMs, const WakeFd* wake = nullptr);
bool SendCode(const Socket& s, Endpoint to, std::uint16_t code);

// Sends one code from a fresh socket bound to any port with broadcast
// permission, then closes it.
enum class BroadcastResult { Sent, SocketFailed, BindFailed, OptionFailed, SendFailed };
BroadcastResult SendCodeFromFreshSocket(std::uint16_t code, Endpoint to);

// ---- TCP -------------------------------------------------------------------

// A TCP socket bound to any address and the port, with SO_REUSEADDR so that a
// restarted server does not wait for old connections; not yet listening.
Socket BindTcp(std::uint16_t port, OpenStage* failedAt = nullptr);
// Errors accept() can return that concern only the connection being taken
// (Linux hands over its pending network errors) and are retried; and those
// of a process out of descriptors or memory, which a listener retries after
// a pause and which fail a socket() of one exchange without being its peer's
// fault (the one test of running out of descriptors).
bool IsTransientAcceptError(int err);
bool IsResourceAcceptError(int err);
// The bytes a connection has moved as its kernel counts them: those that
// came from the peer, whether read yet or not, and those of ours the peer
// acknowledged. 0 when they cannot be read.
std::uint64_t BytesExchanged(const Socket& s);

// Connects with a time-out, from the given local address when there is one
// (network byte order; 0: any); invalid on failure, errno set.
Socket ConnectTcp(Endpoint to, int timeoutMs, std::uint32_t from = 0);
// ConnectTcp in two halves, for a caller that must know the socket while it
// connects (to shut it down from another thread, which ends the wait): a
// new non-blocking TCP socket (invalid, errno set, when none can be made),
// then its connect, which leaves it blocking; false with errno set.
Socket NewTcpSocket();
bool ConnectSocket(const Socket& s, Endpoint to, int timeoutMs, std::uint32_t from = 0);
// Receive and send time-outs on a socket (a listening one passes them on to
// the connections it accepts); false with errno set when either was refused.
bool SetIoTimeouts(const Socket& s, int timeoutMs);
// Whether ConnectTcp's errno says the socket itself could not be made
// (rather than the connection).
bool IsSocketCreateError(int err);

// Reads exactly n bytes. Returns n; 0 when the peer closed first; a negative
// errno otherwise (-ETIMEDOUT when nothing arrived for idleTimeoutMs; a
// negative idleTimeoutMs waits as long as the socket's own time-outs allow).
// EINTR is retried.
long ReceiveData(const Socket& s, void* buf, std::size_t n, int idleTimeoutMs);
// Sends all n bytes; false on any failure.
bool SendAll(const Socket& s, const void* buf, std::size_t n);
inline bool SendAll(const Socket& s, std::string_view bytes) { return SendAll(s, bytes.data(), bytes.size()); }
// ---- Paced TCP exchanges ----------------------------------------------------

// How long a peer may keep one exchange waiting. Each wait is bounded by the
// idle time-out, and all waits together by the grace period plus the time the
// bytes of the exchange need at the minimum rate. Only time spent waiting for
// the peer counts, not the work done between the waits; and since the rate
// applies to the bytes as they move, a peer that announces much and sends
// little is cut as soon as it falls behind.
struct PaceLimits {
  int idleMs = 20'000;
  int graceMs = 10'000;
  std::uint32_t minBytesPerSecond = 32 * 1024;
  // The most waiting time a peer may have in hand (negative: no limit). With
  // a limit, bytes sent faster than the minimum rate buy at most that much
  // for later, so a peer that stops near the end of a long transfer is cut
  // as soon as one that stops at its start, not after the time its whole
  // length would have bought.
  int maxCreditMs = -1;
};

class TransferBudget {
 public:
  explicit TransferBudget(PaceLimits limits = {}) : limits_(limits) {}
  // Other limits from now on; what was waited and moved still counts.
  void relimit(PaceLimits limits) { limits_ = limits; }
  const PaceLimits& limits() const { return limits_; }
  // How long the next wait may last while `wanted` more bytes are due; 0 when
  // the budget is spent. Never more than the idle time-out.
  int waitAllowanceMs(std::size_t wanted) const;
  // The waiting time in hand now, before the bytes still due: negative once
  // the peer is behind its budget.
  std::int64_t creditMs() const;
  void waited(std::chrono::steady_clock::duration d) { waited_ += d; }
  void moved(std::size_t bytes);

 private:
  std::chrono::milliseconds allowed(std::uint64_t bytes) const;
  PaceLimits limits_;
  std::chrono::steady_clock::duration waited_{};
  std::uint64_t moved_ = 0;
  // Credit past the limit, given up as the bytes came.
  std::chrono::milliseconds forfeited_{};
};

// ReceiveData and SendAll within the budget. A wait the budget does not allow
// fails with ETIMEDOUT. The socket may be blocking or not: every call here is
// made without blocking.
long ReceiveData(const Socket& s, void* buf, std::size_t n, TransferBudget& budget);
bool SendAll(const Socket& s, const void* buf, std::size_t n, TransferBudget& budget);

// Half-closes our side, then reads and drops what the peer still sends for a
// short while, so that closing sends FIN rather than RST; the descriptor
// stays open for its owner to close.
void Drain(const Socket& s, int timeoutMs = 200);

// After the last byte of a delivery to a peer that answers nothing: ends our
// sending, then waits within the budget for the peer to close its side in
// order with every byte we sent acknowledged. False when it reset the
// connection (a peer that did not take what came closes that way), or did
// not close in time. What the peer sends meanwhile is dropped and buys no
// time.
bool AwaitOrderlyClose(const Socket& s, TransferBudget& budget);
// The bytes sent on the connection that the peer has not acknowledged yet;
// false when that cannot be told.
bool UnacknowledgedBytes(const Socket& s, std::size_t& bytes);

}  // namespace ostrel
