// What a ping socket receives: an ICMP message, or for a raw socket an IP
// packet around one, classified as our echo reply, an unreachable message for
// our request, or somebody else's. The first byte chooses how the datagram
// came: bit 0 raw socket, bit 1 from the target, bit 2 identifier checked.
#include "harness.h"
#include "protocol/codes.h"
#include "server/ping.h"

using namespace ostrel;
using namespace ostrel::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t how = data[0];
  ByteView packet(data + 1, size - 1);
  const std::uint32_t target = 0x0100007F;  // 127.0.0.1 in network order
  EchoId ours{target, 0x1234, 0x0042, (how & 4) != 0};
  const std::uint32_t from = (how & 2) ? target : 0x0200007F;
  std::uint16_t result = (how & 1) ? ProcessData(packet, from, ours) : ClassifyIcmp(packet, from, ours);
  FUZZ_CHECK(result == SYS_UP_NO_CLIENT || result == SYS_DOWN || result == PING_NOT_OURS);
  if (result == SYS_UP_NO_CLIENT) FUZZ_CHECK(from == target);
  (void)IcmpChecksum(packet.data(), packet.size());
  return 0;
}
