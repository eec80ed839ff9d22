// The ping: one ICMP echo to one IPv4 address, answered within one deadline.
// The machine-status pass pings every machine of the list and sets its state
// from the answer.
//
// Every ping has its own socket, identifier and sequence number, and an answer
// counts only when it comes from the pinged address (or, for an unreachable
// message, carries our own request back): pings that run at the same time
// never take each other's answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/bytes.h"

namespace ostrel::server {

// Outcomes. SYS_UP_NO_CLIENT (0x4001) and SYS_DOWN (0x4002) come from
// protocol/codes.h; inside a ping a message may also be no answer to it.
inline constexpr std::uint16_t PING_NO_ANSWER = 2;
inline constexpr std::uint16_t PING_NOT_OURS = 1;

inline constexpr int kPingDeadlineMs = 200;
inline constexpr std::size_t kEchoRequestSize = 8;

// The Internet checksum of the buffer, as it is stored (little-endian) in the
// checksum field.
std::uint16_t IcmpChecksum(const std::uint8_t* buf, std::size_t n);

// What identifies one ping's echo.
struct EchoId {
  std::uint32_t target = 0;      // network byte order
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  bool checkIdentifier = true;   // a datagram ICMP socket sees only its own identifier
};

// The 8-byte echo request, no payload: type 8, code 0, checksum, identifier
// and sequence (network order).
Bytes BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence);

// One ICMP message (without its IP header) received from `from`:
// SYS_UP_NO_CLIENT for our echo reply from the target, SYS_DOWN for a
// destination-unreachable message carrying our request to the target,
// PING_NOT_OURS for anything else (another program's echo, a stray or damaged
// message), which leaves the ping waiting.
std::uint16_t ClassifyIcmp(ByteView icmp, std::uint32_t from, const EchoId& ours);
// The same for what a raw socket receives: the IP header, then the message.
std::uint16_t ProcessData(ByteView packet, std::uint32_t from, const EchoId& ours);

// How this process can ping; chosen once.
enum class PingKind { Unavailable, Datagram, Raw };

class Pinger {
 public:
  virtual ~Pinger() = default;
  // False when this process may not ping at all.
  virtual bool available() = 0;
  // SYS_UP_NO_CLIENT, SYS_DOWN or PING_NO_ANSWER.
  virtual std::uint16_t ping(std::uint32_t addr) = 0;
};

class IcmpPinger : public Pinger {
 public:
  // kind Unavailable: the first call chooses (datagram ICMP socket where the
  // system allows it, else a raw socket) and logs once when neither works.
  explicit IcmpPinger(PingKind kind = PingKind::Unavailable, int deadlineMs = kPingDeadlineMs)
      : forced_(kind), deadlineMs_(deadlineMs) {}
  bool available() override;
  std::uint16_t ping(std::uint32_t addr) override;
  PingKind kind();

 private:
  PingKind forced_;
  int deadlineMs_;
};

// Whether the socket kind can be opened by this process.
bool CanOpenPingSocket(PingKind kind);

// The server's pinger, which the machine-status pass pings each machine with.
Pinger& SystemPinger();
// Another pinger in its place (null: ICMP again), for tests and benchmarks
// that script the network's answers.
void SetSystemPinger(Pinger* pinger);
// Called once at start-up, so that a server that may not ping says so then.
void CheckPingAtStartup();

}  // namespace ostrel::server
