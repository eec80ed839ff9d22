// The ping. A datagram ICMP socket is used where the system allows it (the
// kernel then sets the identifier and hands the socket only its own replies
// and errors), else a raw socket, which sees every ICMP message of the
// machine and must pick its answer out of them. Either way one deadline
// bounds the whole ping, however much other ICMP traffic arrives.
#include "server/ping.h"

#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/socket.h"
#include "protocol/codes.h"
#include "server/error.h"

namespace ostrel::server {

namespace {

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kDestUnreachable = 3;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::size_t kMinIpHeader = 20;
constexpr std::size_t kReceiveBuffer = 1500;
constexpr int kRawReceiveBufferSize = 61440;

std::uint16_t LoadU16Be(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

std::uint32_t LoadAddr(const std::uint8_t* p) {
  std::uint32_t a;
  std::memcpy(&a, p, 4);
  return a;
}

// Our echo request, as it comes back inside an echo reply or an error.
bool IsOurEcho(ByteView echo, const EchoId& ours) {
  return echo.size() >= kEchoRequestSize && (!ours.checkIdentifier || LoadU16Be(&echo[4]) == ours.identifier) &&
         LoadU16Be(&echo[6]) == ours.sequence;
}

// A destination-unreachable message carries the IP header and the first 8
// bytes of the datagram that could not be delivered: it is ours only when
// that datagram is our echo request to our target.
bool CarriesOurRequest(ByteView returned, const EchoId& ours) {
  if (returned.size() < kMinIpHeader) return false;
  std::size_t ihl = static_cast<std::size_t>(returned[0] & 0x0F) * 4;
  if (ihl < kMinIpHeader || returned.size() < ihl + kEchoRequestSize) return false;
  if (returned[9] != IPPROTO_ICMP || LoadAddr(&returned[16]) != ours.target) return false;
  ByteView echo = returned.subspan(ihl);
  return echo[0] == kEchoRequest && IsOurEcho(echo, ours);
}

std::uint16_t NextSequence() {
  static std::atomic<std::uint16_t> sequence{static_cast<std::uint16_t>(::getpid() * 7919u)};
  return ++sequence;
}

int IcmpProtocolNumber() {
  // getprotobyname reads /etc/protocols; a system without the file still speaks ICMP.
  protoent entry{};
  protoent* found = nullptr;
  char buf[1024];
  if (::getprotobyname_r("icmp", &entry, buf, sizeof buf, &found) == 0 && found) return found->p_proto;
  return IPPROTO_ICMP;
}

Socket OpenPingSocket(PingKind kind) {
  if (kind == PingKind::Datagram) {
    Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    int on = 1;
    // Unreachable messages for this socket arrive on its error queue.
    if (s) ::setsockopt(s.fd(), IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    return s;
  }
  if (kind != PingKind::Raw) return Socket();
  Socket s(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IcmpProtocolNumber()));
  if (!s) return s;
  int size = kRawReceiveBufferSize;
  ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  // Only echo replies and unreachable messages can be answers.
  icmp_filter filter{~((1u << kEchoReply) | (1u << kDestUnreachable))};
  ::setsockopt(s.fd(), SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  return s;
}

// The echo socket this server may open, one of datagrams before a raw one;
// the one log line when it may open neither.
PingKind ChooseKind() {
  if (CanOpenPingSocket(PingKind::Datagram)) return PingKind::Datagram;
  if (CanOpenPingSocket(PingKind::Raw)) return PingKind::Raw;
  REPORT_ERROR(SEV_WARNING, "Unable to create raw socket", "", errno);
  LogPrintf(Log::Server, "Ping is not permitted to this server: machine states follow consoles and polls only\n");
  return PingKind::Unavailable;
}

// Chosen once per process.
PingKind ProcessPingKind() {
  static const PingKind kind = ChooseKind();
  return kind;
}

// Reads one queued error of a datagram ICMP socket: SYS_DOWN when it is an
// unreachable message for our request to the target.
std::uint16_t ReadQueuedError(const Socket& s, const EchoId& ours) {
  std::uint8_t payload[64];
  alignas(cmsghdr) char control[512];
  sockaddr_in offended{};
  iovec iov{payload, sizeof payload};
  msghdr msg{};
  msg.msg_name = &offended;
  msg.msg_namelen = sizeof offended;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = ::recvmsg(s.fd(), &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
  if (n < 0) return PING_NOT_OURS;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
    sock_extended_err err;
    std::memcpy(&err, CMSG_DATA(c), sizeof err);
    bool unreachable = err.ee_origin == SO_EE_ORIGIN_ICMP && err.ee_type == kDestUnreachable;
    if (unreachable && offended.sin_addr.s_addr == ours.target &&
        IsOurEcho(ByteView(payload, static_cast<std::size_t>(n)), ours))
      return SYS_DOWN;
  }
  return PING_NOT_OURS;
}

std::uint16_t ReadAnswer(const Socket& s, PingKind kind, const EchoId& ours) {
  std::uint8_t buf[kReceiveBuffer];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = ::recvfrom(s.fd(), buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return PING_NOT_OURS;
  ByteView got(buf, static_cast<std::size_t>(n));
  return kind == PingKind::Raw ? ProcessData(got, from.sin_addr.s_addr, ours)
                               : ClassifyIcmp(got, from.sin_addr.s_addr, ours);
}

// Waits for our answer until the deadline.
std::uint16_t AwaitAnswer(const Socket& s, PingKind kind, const EchoId& ours, int deadlineMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return PING_NO_ANSWER;
    pollfd p{s.fd(), POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return PING_NO_ANSWER;
    if (ready <= 0) continue;
    std::uint16_t r = PING_NOT_OURS;
    if (p.revents & POLLERR) r = ReadQueuedError(s, ours);
    if (r == PING_NOT_OURS && (p.revents & POLLIN)) r = ReadAnswer(s, kind, ours);
    if (r != PING_NOT_OURS) return r;
  }
}

}  // namespace

std::uint16_t IcmpChecksum(const std::uint8_t* buf, std::size_t n) {
  std::uint32_t sum = 0;
  for (; n > 1; buf += 2, n -= 2) sum += LoadU16(buf);
  if (n == 1) sum += *buf;
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<std::uint16_t>(~sum);
}

Bytes BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence) {
  Bytes b(kEchoRequestSize, 0);
  b[0] = kEchoRequest;
  b[4] = static_cast<std::uint8_t>(identifier >> 8);
  b[5] = static_cast<std::uint8_t>(identifier);
  b[6] = static_cast<std::uint8_t>(sequence >> 8);
  b[7] = static_cast<std::uint8_t>(sequence);
  StoreU16(&b[2], IcmpChecksum(b.data(), b.size()));
  return b;
}

std::uint16_t ClassifyIcmp(ByteView icmp, std::uint32_t from, const EchoId& ours) {
  if (icmp.size() < kEchoRequestSize) return PING_NOT_OURS;
  switch (icmp[0]) {
    case kEchoReply:
      return from == ours.target && IsOurEcho(icmp, ours) ? SYS_UP_NO_CLIENT : PING_NOT_OURS;
    case kDestUnreachable:
      // Sent by whichever router gave up: the returned request says whose it is.
      return CarriesOurRequest(icmp.subspan(kEchoRequestSize), ours) ? SYS_DOWN : PING_NOT_OURS;
    default:
      return PING_NOT_OURS;
  }
}

std::uint16_t ProcessData(ByteView packet, std::uint32_t from, const EchoId& ours) {
  if (packet.empty()) return PING_NOT_OURS;
  std::size_t ihl = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
  if (ihl < kMinIpHeader || packet.size() < ihl) return PING_NOT_OURS;
  return ClassifyIcmp(packet.subspan(ihl), from, ours);
}

bool CanOpenPingSocket(PingKind kind) { return static_cast<bool>(OpenPingSocket(kind)); }

PingKind IcmpPinger::kind() { return forced_ != PingKind::Unavailable ? forced_ : ProcessPingKind(); }

bool IcmpPinger::available() { return kind() != PingKind::Unavailable; }

std::uint16_t IcmpPinger::ping(std::uint32_t addr) {
  PingKind k = kind();
  Socket s = OpenPingSocket(k);
  if (!s) {
    REPORT_ERROR(SEV_WARNING, "Unable to create raw socket", "", errno);
    return PING_NO_ANSWER;
  }
  // A datagram socket's identifier is its own port, set by the kernel.
  EchoId ours{addr, static_cast<std::uint16_t>(::getpid() & 0xFFFF), NextSequence(), k == PingKind::Raw};
  Bytes request = BuildEchoRequest(ours.identifier, ours.sequence);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = addr;
  if (::sendto(s.fd(), request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
    return PING_NO_ANSWER;
  return AwaitAnswer(s, k, ours, deadlineMs_);
}

namespace {
std::atomic<Pinger*> g_pingerInstead{nullptr};
}  // namespace

Pinger& SystemPinger() {
  static IcmpPinger pinger;
  Pinger* instead = g_pingerInstead.load();
  return instead ? *instead : pinger;
}

void SetSystemPinger(Pinger* pinger) { g_pingerInstead.store(pinger); }

void CheckPingAtStartup() { (void)SystemPinger().available(); }

}  // namespace ostrel::server
