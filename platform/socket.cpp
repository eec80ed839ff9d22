// Sockets: RAII descriptors, 2-byte datagrams, bounded TCP reads and writes.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "protocol/bytes.h"

namespace ostrel {

std::string Dotted(std::uint32_t addr) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = addr;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::optional<std::uint32_t> ParseDotted(std::string_view text) {
  // Text of INET_ADDRSTRLEN characters or more cannot be a dotted quad, so it is rejected before
  // the copy that gives inet_pton its terminating NUL.
  if (text.empty() || text.size() >= INET_ADDRSTRLEN) return std::nullopt;
  std::string copy(text);
  in_addr a{};
  if (inet_pton(AF_INET, copy.c_str(), &a) != 1) return std::nullopt;
  // Returned in network byte order, ready for an Endpoint.
  return a.s_addr;
}

std::uint32_t NetOrder(std::uint32_t hostOrder) { return htonl(hostOrder); }
std::uint32_t HostOrder(std::uint32_t netOrder) { return ntohl(netOrder); }

namespace {

// Endpoint holds the address in network order but the port in host order, so only the port is
// converted.
sockaddr_in ToSockaddr(Endpoint e) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = e.addr;
  sa.sin_port = htons(e.port);
  return sa;
}

Endpoint FromSockaddr(const sockaddr_in& sa) { return {sa.sin_addr.s_addr, ntohs(sa.sin_port)}; }

// Waits until fd is ready for `events` or the wake-up fires. Returns 1 ready,
// 0 timed out, -1 woken, -2 error (errno set).
int WaitFor(int fd, short events, int timeoutMs, const WakeFd* wake) {
  // Without a wake-up the second slot is left out of the count given to poll.
  pollfd fds[2] = {{fd, events, 0}, {wake ? wake->fd() : -1, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, wake ? 2 : 1, timeoutMs);
    // A signal restarts the wait with the whole timeout, so the wait can last longer than
    // timeoutMs.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -2;
    if (n == 0) return 0;
    // The wake-up wins when both are reported; any other event on fd, an error or hang-up
    // included, counts as ready and leaves the next call to meet it.
    if (wake && (fds[1].revents & POLLIN)) return -1;
    return 1;
  }
}

bool SetFlag(int fd, int level, int option) {
  int on = 1;
  return ::setsockopt(fd, level, option, &on, sizeof on) == 0;
}

// Closes a socket whose opening failed at `stage` and says where, keeping the
// failed call's errno for the caller.
Socket FailedOpen(Socket& s, OpenStage stage, OpenStage* failedAt) {
  // close() can change errno, so the failed call's errno is saved around it.
  if (failedAt) *failedAt = stage;
  int saved = errno;
  s.close();
  errno = saved;
  return Socket();
}

}  // namespace

Socket& Socket::operator=(Socket&& o) noexcept {
  if (this != &o) {
    close();
    // release empties o, so exactly one Socket owns the descriptor afterwards.
    fd_ = o.release();
  }
  return *this;
}

int Socket::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Socket::shutdownBoth() const {
  // Leaves the descriptor open: the peer sees the end of the stream, and the owner still closes
  // it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Socket::abort() {
  if (fd_ < 0) return;
  // A linger of zero makes close drop unsent data and reset the connection instead of closing in
  // order.
  linger now{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  close();
}

WakeFd::WakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeFd::signal() const {
  std::uint64_t one = 1;
  // Each signal adds 1 to the counter; nothing in this file reads it back, so once signalled it
  // stays signalled.
  [[maybe_unused]] ssize_t n = ::write(fd_.fd(), &one, sizeof one);
}

bool WakeFd::signalled() const {
  pollfd p{fd_.fd(), POLLIN, 0};
  // A zero timeout: a check, never a wait.
  return ::poll(&p, 1, 0) == 1;
}

Socket OpenUdp(std::uint16_t port, bool broadcast, OpenStage* failedAt) {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s) return FailedOpen(s, OpenStage::Socket, failedAt);
  // Bound on every local address; port 0 lets the kernel choose one, which LocalPort reports.
  sockaddr_in sa = ToSockaddr({htonl(INADDR_ANY), port});
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return FailedOpen(s, OpenStage::Bind, failedAt);
  if (broadcast && !SetFlag(s.fd(), SOL_SOCKET, SO_BROADCAST)) return FailedOpen(s, OpenStage::Option, failedAt);
  return s;
}

std::uint16_t LocalPort(const Socket& s) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // 0 doubles as failure, since it is never a bound port.
  if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

Datagram ReceiveCode(const Socket& s, int timeoutMs, const WakeFd* wake) {
  Datagram d;
  int ready = WaitFor(s.fd(), POLLIN, timeoutMs, wake);
  // Comma expressions set the status and return d in one statement.
  if (ready == 0) return d.status = RecvStatus::TimedOut, d;
  if (ready == -1) return d.status = RecvStatus::Woken, d;
  if (ready < 0) return d;
  std::uint8_t buf[2];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n;
  do {
    // MSG_TRUNC makes recvfrom report the datagram's real length, so a longer
    // datagram is seen as such and never mistaken for its first two bytes.
    n = ::recvfrom(s.fd(), buf, sizeof buf, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
  } while (n < 0 && errno == EINTR);
  d.from = FromSockaddr(from);
  if (n < 0) {
    // poll said readable, yet the datagram may already be gone; EAGAIN then counts as a timeout.
    d.status = (errno == EAGAIN || errno == EWOULDBLOCK) ? RecvStatus::TimedOut : RecvStatus::Error;
    return d;
  }
  d.size = static_cast<std::size_t>(n);
  // With MSG_TRUNC, size is the real length, e.g. 3 for a three-byte datagram, which is reported
  // as WrongSize.
  if (n != 2) return d.status = RecvStatus::WrongSize, d;
  d.code = LoadU16(buf);
  d.status = RecvStatus::Code;
  return d;
}

bool SendCode(const Socket& s, Endpoint to, std::uint16_t code) {
  std::uint8_t buf[2];
  StoreU16(buf, code);
  sockaddr_in sa = ToSockaddr(to);
  ssize_t n;
  do {
    n = ::sendto(s.fd(), buf, sizeof buf, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } while (n < 0 && errno == EINTR);
  // A datagram is sent whole or not at all, so anything but 2 is a failure.
  return n == 2;
}

BroadcastResult SendCodeFromFreshSocket(std::uint16_t code, Endpoint to) {
  OpenStage stage = OpenStage::Socket;
  Socket s = OpenUdp(0, true, &stage);
  if (!s) {
    // The stage of the failed step maps one to one onto the result.
    switch (stage) {
      case OpenStage::Socket: return BroadcastResult::SocketFailed;
      case OpenStage::Bind: return BroadcastResult::BindFailed;
      case OpenStage::Option: return BroadcastResult::OptionFailed;
    }
  }
  bool sent = SendCode(s, to, code);
  s.shutdownBoth();
  return sent ? BroadcastResult::Sent : BroadcastResult::SendFailed;
}

Socket BindTcp(std::uint16_t port, OpenStage* failedAt) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return FailedOpen(s, OpenStage::Socket, failedAt);
  // SO_REUSEADDR lets a restarted listener bind its port while old connections on it are still in
  // TIME_WAIT.
  if (!SetFlag(s.fd(), SOL_SOCKET, SO_REUSEADDR)) return FailedOpen(s, OpenStage::Option, failedAt);
  sockaddr_in sa = ToSockaddr({htonl(INADDR_ANY), port});
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return FailedOpen(s, OpenStage::Bind, failedAt);
  return s;
}

// Errors after which accept may just be called again: an interrupted call, or a network error of
// the connection that was pending.
bool IsTransientAcceptError(int err) {
  switch (err) {
    case ECONNABORTED: case EINTR: case EPROTO: case EAGAIN: case ENETDOWN: case ENOPROTOOPT:
    case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case EPERM:
      return true;
    default:
      return false;
  }
}

// Running out of descriptors or memory lasts until resources are freed, so these are kept apart
// from the transient errors.
bool IsResourceAcceptError(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

std::uint64_t BytesExchanged(const Socket& s) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (::getsockopt(s.fd(), IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
  // A kernel's older, shorter record leaves the counts out.
  if (len < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return 0;
  // Bytes received plus bytes sent and acknowledged; 0 doubles as unknown.
  return info.tcpi_bytes_received + info.tcpi_bytes_acked;
}

bool IsSocketCreateError(int err) { return IsResourceAcceptError(err) || err == EAFNOSUPPORT; }

// Non-blocking so that ConnectSocket can bound the connect by a timeout; it turns blocking back on
// afterwards.
Socket NewTcpSocket() { return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)); }

bool ConnectSocket(const Socket& s, Endpoint to, int timeoutMs, std::uint32_t from) {
  sockaddr_in local = ToSockaddr({from, 0});
  // from == 0 means no chosen local address; otherwise the socket is bound to it, with a
  // kernel-chosen port, before connecting.
  if (from != 0 && ::bind(s.fd(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
  sockaddr_in sa = ToSockaddr(to);
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (errno != EINPROGRESS) return false;
    // The connect is in progress; writability means it finished, well or not, and SO_ERROR tells
    // which.
    int ready = WaitFor(s.fd(), POLLOUT, timeoutMs, nullptr);
    int err = 0;
    socklen_t len = sizeof err;
    if (ready != 1) {
      // A timeout becomes ETIMEDOUT; after a poll error, poll's errno stands.
      errno = ready == 0 ? ETIMEDOUT : errno;
      return false;
    }
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      errno = err ? err : errno;
      return false;
    }
  }
  // Blocking again for the reads and writes that follow, which bound themselves by poll or by
  // SetIoTimeouts.
  int flags = ::fcntl(s.fd(), F_GETFL);
  ::fcntl(s.fd(), F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

Socket ConnectTcp(Endpoint to, int timeoutMs, std::uint32_t from) {
  Socket s = NewTcpSocket();
  if (!s || !ConnectSocket(s, to, timeoutMs, from)) return Socket();
  return s;
}

bool SetIoTimeouts(const Socket& s, int timeoutMs) {
  // Milliseconds split into seconds and microseconds, e.g. 2500 gives {2, 500000}; 0 means no
  // limit.
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
         ::setsockopt(s.fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// Returns n when every byte arrived, 0 when the peer closed first, else minus errno; idleTimeoutMs
// bounds each wait for more bytes, not the whole read, and a negative value skips the wait.
long ReceiveData(const Socket& s, void* buf, std::size_t n, int idleTimeoutMs) {
  auto* p = static_cast<std::uint8_t*>(buf);
  std::size_t have = 0;
  while (have < n) {
    if (idleTimeoutMs >= 0) {
      int ready = WaitFor(s.fd(), POLLIN, idleTimeoutMs, nullptr);
      if (ready == 0) return -ETIMEDOUT;
      if (ready < 0) return -errno;
    }
    ssize_t got = ::recv(s.fd(), p + have, n - have, 0);
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN here comes from the socket's SO_RCVTIMEO, so it is a timeout too.
    if (got < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? -ETIMEDOUT : -errno;
    if (got == 0) return 0;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<long>(n);
}

bool SendAll(const Socket& s, const void* buf, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(buf);
  while (n > 0) {
    ssize_t sent = ::send(s.fd(), p, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A send of 0 bytes for a nonzero length also counts as failure, so the loop cannot spin.
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

// The grace and the time the bytes need at the minimum rate.
std::chrono::milliseconds TransferBudget::allowed(std::uint64_t bytes) const {
  using std::chrono::milliseconds;
  // A zero minimum rate counts as 1 byte per second, so the division is defined.
  std::uint64_t rate = std::max<std::uint32_t>(limits_.minBytesPerSecond, 1);
  // At most 2^64 bytes over a rate of at least 1: the product cannot overflow
  // for any transfer a 32-bit length announces, and saturates beyond.
  std::uint64_t forBytes = bytes > UINT64_MAX / 1000 ? UINT64_MAX / rate : bytes * 1000 / rate;
  // E.g. minBytesPerSecond 1000, 5000 bytes and graceMs 2000 give 2000 + 5000 = 7000 ms.
  return milliseconds(limits_.graceMs) + milliseconds(std::min<std::uint64_t>(forBytes, INT_MAX));
}

int TransferBudget::waitAllowanceMs(std::size_t wanted) const {
  using std::chrono::milliseconds;
  // Time earned by the bytes moved so far plus those wanted, less what was forfeited and already
  // waited: allowed 7000 ms with 6500 waited leaves 500, and idleMs 200 caps that at 200.
  auto left = std::chrono::duration_cast<milliseconds>(allowed(moved_ + wanted) - forfeited_ - waited_).count();
  if (left <= 0) return 0;
  // A negative idleMs sets no cap per wait.
  if (limits_.idleMs >= 0) left = std::min<long long>(left, limits_.idleMs);
  return static_cast<int>(std::min<long long>(left, INT_MAX));
}

std::int64_t TransferBudget::creditMs() const {
  using std::chrono::milliseconds;
  return std::chrono::duration_cast<milliseconds>(allowed(moved_) - forfeited_ - waited_).count();
}

void TransferBudget::moved(std::size_t bytes) {
  moved_ += bytes;
  if (limits_.maxCreditMs < 0) return;
  // Credit above maxCreditMs is forfeited, so a fast burst cannot bank time for a later stall:
  // credit 9000 with a cap of 5000 forfeits 4000.
  const std::int64_t over = creditMs() - limits_.maxCreditMs;
  if (over > 0) forfeited_ += std::chrono::milliseconds(over);
}

namespace {

// Waits, as far as the budget allows, until the socket is ready for `events`;
// false with errno set (ETIMEDOUT when the time is up).
bool WaitPaced(const Socket& s, short events, TransferBudget& budget, std::size_t wanted) {
  // wanted counts the bytes still to come, so the wait may spend the time they would earn.
  int allowance = budget.waitAllowanceMs(wanted);
  if (allowance <= 0) {
    errno = ETIMEDOUT;
    return false;
  }
  auto start = std::chrono::steady_clock::now();
  int ready = WaitFor(s.fd(), events, allowance, nullptr);
  // Every wait is charged, whatever its outcome, so many short waits still use up the budget.
  budget.waited(std::chrono::steady_clock::now() - start);
  if (ready == 1) return true;
  if (ready == 0) errno = ETIMEDOUT;
  return false;
}

}  // namespace

long ReceiveData(const Socket& s, void* buf, std::size_t n, TransferBudget& budget) {
  auto* p = static_cast<std::uint8_t*>(buf);
  std::size_t have = 0;
  while (have < n) {
    // Try first: the bytes are usually there already.
    ssize_t got = ::recv(s.fd(), p + have, n - have, MSG_DONTWAIT);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
      budget.moved(static_cast<std::size_t>(got));
      continue;
    }
    // The peer closed before n bytes: 0, with the bytes so far left in buf.
    if (got == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -errno;
    if (!WaitPaced(s, POLLIN, budget, n - have)) return -errno;
  }
  return static_cast<long>(n);
}

bool SendAll(const Socket& s, const void* buf, std::size_t n, TransferBudget& budget) {
  const auto* p = static_cast<const std::uint8_t*>(buf);
  while (n > 0) {
    ssize_t sent = ::send(s.fd(), p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      p += sent;
      n -= static_cast<std::size_t>(sent);
      budget.moved(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    // A send of 0 bytes counts as failure, like any error other than a full buffer.
    if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    if (!WaitPaced(s, POLLOUT, budget, n)) return false;
  }
  return true;
}

bool AwaitOrderlyClose(const Socket& s, TransferBudget& budget) {
  // Half-close first: our end of stream goes out, and the peer is expected to close in answer.
  if (::shutdown(s.fd(), SHUT_WR) != 0) return false;
  // The peer's close: an end of stream, or an error (a reset) that fails.
  // It has nothing to say; a little of it is dropped, a stream of it fails.
  std::uint8_t sink[512];
  for (std::size_t dropped = 0;;) {
    ssize_t got = ::recv(s.fd(), sink, sizeof sink, MSG_DONTWAIT);
    if (got == 0) break;
    // At 512 bytes a read, 129 full reads pass 64 KiB and fail.
    if (got > 0 && (dropped += static_cast<std::size_t>(got)) > 64 * 1024) return false;
    if (got > 0 || errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // With nothing wanted, only credit already earned can be spent on waiting.
    if (!WaitPaced(s, POLLIN, budget, 0)) return false;
  }
  // An end of stream says only that the peer closed. Every byte we sent,
  // and our own close, acknowledged with no reset after it says that it
  // closed having taken them: a peer that closes before they came answers
  // them with a reset instead. On a network this takes a round trip.
  for (int pauseMs = 0;; pauseMs = std::min(2 * pauseMs + 1, 50)) {
    int error = 0;
    std::size_t unacknowledged = 0;
    socklen_t len = sizeof error;
    // A pending socket error, such as a reset, fails.
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
    if (!UnacknowledgedBytes(s, unacknowledged)) return false;
    if (unacknowledged == 0) return true;
    if (budget.waitAllowanceMs(0) <= 0) return false;
    auto start = std::chrono::steady_clock::now();
    // The pause goes 0, 1, 3, 7, 15, 31 ms and then stays at 50, so a local peer is seen at once
    // and a distant one is checked gently.
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    budget.waited(std::chrono::steady_clock::now() - start);
  }
}

bool UnacknowledgedBytes(const Socket& s, std::size_t& bytes) {
  int queued = 0;
  // SIOCOUTQ counts the bytes in the send queue, which for TCP are those not yet acknowledged.
  if (::ioctl(s.fd(), SIOCOUTQ, &queued) != 0 || queued < 0) return false;
  bytes = static_cast<std::size_t>(queued);
  return true;
}

// Shuts our side down, then reads and drops what the peer still sends until it closes, an error
// comes, or timeoutMs has passed in all.
void Drain(const Socket& s, int timeoutMs) {
  if (!s) return;
  ::shutdown(s.fd(), SHUT_WR);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::uint8_t sink[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || WaitFor(s.fd(), POLLIN, static_cast<int>(left.count()), nullptr) != 1) break;
    ssize_t got = ::recv(s.fd(), sink, sizeof sink, MSG_DONTWAIT);
    // Ends on the peer's close or an error; a signal only retries.
    if (got <= 0 && !(got < 0 && errno == EINTR)) break;
  }
}

}  // namespace ostrel
