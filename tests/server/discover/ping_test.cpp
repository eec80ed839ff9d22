// The ping: checksum, the classification of received ICMP messages, and real
// echoes over loopback (skipped where this process may not open ICMP sockets).
#include "server/ping.h"

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/codes.h"
#include "server/server_fixture.h"

namespace ostrel::server {
namespace {

using testing::Addr;

Bytes Hex(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

TEST(IcmpChecksum, KnownSums) {
  struct Case {
    Bytes data;
    Bytes stored;  // the checksum field as it goes out
  } cases[] = {
      // The example of RFC 1071: 0x0001 + 0xf203 + 0xf4f5 + 0xf6f7.
      {Hex({0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}), Hex({0x22, 0x0d})},
      // An echo request, identifier 0x1234, sequence 1, checksum field 0.
      {Hex({0x08, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x01}), Hex({0xe5, 0xca})},
      // An odd byte counts as the first byte of a last word.
      {Hex({0x01}), Hex({0xfe, 0xff})},
      {Hex({0xff, 0xff, 0xff, 0xff}), Hex({0x00, 0x00})},
      {{}, Hex({0xff, 0xff})},
  };
  for (const auto& c : cases) {
    std::uint16_t sum = IcmpChecksum(c.data.data(), c.data.size());
    Bytes stored(2);
    StoreU16(stored.data(), sum);
    EXPECT_EQ(stored, c.stored);
  }
}

TEST(EchoRequest, GoldenBytesAndSelfCheck) {
  Bytes req = BuildEchoRequest(0x1234, 0x0001);
  EXPECT_EQ(req, Hex({0x08, 0x00, 0xe5, 0xca, 0x12, 0x34, 0x00, 0x01}));
  EXPECT_EQ(IcmpChecksum(req.data(), req.size()), 0);  // a message with its checksum sums to zero
}

// The returned part of an unreachable message: an IP header (20 bytes) for a
// datagram to `dst`, then the first 8 bytes of that datagram.
Bytes Returned(std::uint32_t dst, std::uint8_t protocol, const Bytes& first8) {
  Bytes ip = Hex({0x45, 0, 0, 28, 0, 0, 0, 0, 64, protocol, 0, 0, 10, 0, 0, 99});
  for (int i = 0; i < 4; ++i) ip.push_back(static_cast<std::uint8_t>(dst >> (8 * i)));
  ip.insert(ip.end(), first8.begin(), first8.end());
  return ip;
}

Bytes Unreachable(const Bytes& returned) {
  ByteWriter m;
  m.raw(Hex({0x03, 0x01, 0, 0, 0, 0, 0, 0})).raw(returned);
  return m.take();
}

TEST(ClassifyIcmp, OnlyOurAnswersEndThePing) {
  const std::uint32_t target = Addr("10.0.0.5"), other = Addr("10.0.0.6"), router = Addr("10.0.0.1");
  const EchoId ours{target, 0x1234, 0x0042, true};
  const Bytes reply = Hex({0x00, 0x00, 0, 0, 0x12, 0x34, 0x00, 0x42});
  const Bytes request = Hex({0x08, 0x00, 0, 0, 0x12, 0x34, 0x00, 0x42});
  Bytes longReply = reply;
  longReply.resize(258, 0xAA);
  struct Case {
    const char* what;
    Bytes icmp;
    std::uint32_t from;
    std::uint16_t expected;
  } cases[] = {
      {"our reply", reply, target, SYS_UP_NO_CLIENT},
      {"our reply with payload", longReply, target, SYS_UP_NO_CLIENT},
      {"our reply from another machine", reply, other, PING_NOT_OURS},
      {"another program's identifier", Hex({0x00, 0x00, 0, 0, 0x99, 0x99, 0x00, 0x42}), target, PING_NOT_OURS},
      {"an earlier ping's sequence", Hex({0x00, 0x00, 0, 0, 0x12, 0x34, 0x00, 0x41}), target, PING_NOT_OURS},
      {"an echo request", request, target, PING_NOT_OURS},
      {"a time exceeded", Hex({0x0b, 0x00, 0, 0, 0, 0, 0, 0}), target, PING_NOT_OURS},
      {"shorter than a header", Hex({0x00, 0x00, 0, 0, 0x12, 0x34, 0x00}), target, PING_NOT_OURS},
      {"empty", {}, target, PING_NOT_OURS},
      {"unreachable for our request", Unreachable(Returned(target, 1, request)), router, SYS_DOWN},
      {"unreachable for our request to another machine", Unreachable(Returned(other, 1, request)), router,
       PING_NOT_OURS},
      {"unreachable for another sequence",
       Unreachable(Returned(target, 1, Hex({0x08, 0, 0, 0, 0x12, 0x34, 0x00, 0x07}))), router, PING_NOT_OURS},
      {"unreachable for a UDP datagram", Unreachable(Returned(target, 17, request)), router, PING_NOT_OURS},
      {"unreachable cut short (35 bytes)",
       [&] {
         Bytes m = Unreachable(Returned(target, 1, request));
         m.resize(35);
         return m;
       }(),
       router, PING_NOT_OURS},
      {"unreachable with a bad inner header length",
       [&] {
         Bytes m = Unreachable(Returned(target, 1, request));
         m[8] = 0x44;  // 16 bytes: less than an IP header
         return m;
       }(),
       router, PING_NOT_OURS},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyIcmp(c.icmp, c.from, ours), c.expected) << c.what;

  // A datagram socket's kernel already picked its identifier: only the sequence is ours to check.
  EchoId kernelId{target, 0, 0x0042, false};
  EXPECT_EQ(ClassifyIcmp(Hex({0x00, 0x00, 0, 0, 0x77, 0x77, 0x00, 0x42}), target, kernelId), SYS_UP_NO_CLIENT);
}

TEST(ClassifyIcmp, EveryPrefixOfAnAnswerIsNoAnswer) {
  const std::uint32_t target = Addr("10.0.0.5");
  const EchoId ours{target, 0x1234, 0x0042, true};
  const Bytes request = Hex({0x08, 0x00, 0, 0, 0x12, 0x34, 0x00, 0x42});
  const Bytes reply = Hex({0x00, 0x00, 0, 0, 0x12, 0x34, 0x00, 0x42});
  const Bytes unreachable = Unreachable(Returned(target, 1, request));
  for (const Bytes& whole : {reply, unreachable}) {
    for (std::size_t n = 0; n < whole.size(); ++n)
      EXPECT_EQ(ClassifyIcmp(ByteView(whole).first(n), target, ours), PING_NOT_OURS) << n;
    EXPECT_NE(ClassifyIcmp(whole, target, ours), PING_NOT_OURS);
  }
}

TEST(ProcessData, SkipsTheIpHeaderByItsLength) {
  const std::uint32_t target = Addr("127.0.0.1");
  const EchoId ours{target, 0xBEEF, 7, true};
  Bytes ip20 = Hex({0x45, 0, 0, 28, 0, 0, 0, 0, 64, 1, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1});
  Bytes reply = Hex({0x00, 0x00, 0, 0, 0xBE, 0xEF, 0x00, 0x07});
  Bytes packet = ip20;
  packet.insert(packet.end(), reply.begin(), reply.end());
  EXPECT_EQ(ProcessData(packet, target, ours), SYS_UP_NO_CLIENT);

  Bytes withOptions = ip20;
  withOptions[0] = 0x46;  // 24-byte header
  withOptions.insert(withOptions.end(), {1, 1, 1, 0});
  withOptions.insert(withOptions.end(), reply.begin(), reply.end());
  EXPECT_EQ(ProcessData(withOptions, target, ours), SYS_UP_NO_CLIENT);

  EXPECT_EQ(ProcessData(Hex({0x4F, 0, 0}), target, ours), PING_NOT_OURS);  // header longer than the packet
  EXPECT_EQ(ProcessData(Hex({0x41, 0, 0, 0, 0, 0, 0, 0}), target, ours), PING_NOT_OURS);  // 4-byte header
  EXPECT_EQ(ProcessData({}, target, ours), PING_NOT_OURS);
}

// ---- Real echoes ---------------------------------------------------------------

class LoopbackPing : public ::testing::TestWithParam<PingKind> {
 protected:
  void SetUp() override {
    if (!CanOpenPingSocket(GetParam()))
      GTEST_SKIP() << "this process may not open this kind of ICMP socket";
  }
};

// Pings that are answered get a deadline of a minute: a busy machine may
// take longer than the real 200 ms to deliver the answer, and what these
// tests check is that the answer ends the ping, not the machine's speed.
constexpr int kPatientDeadlineMs = 60'000;

TEST_P(LoopbackPing, LoopbackAnswersWithinTheDeadline) {
  IcmpPinger pinger(GetParam(), kPatientDeadlineMs);
  ASSERT_TRUE(pinger.available());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pinger.ping(Addr("127.0.0.1")), SYS_UP_NO_CLIENT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kPatientDeadlineMs / 2));
}

TEST_P(LoopbackPing, ConcurrentPingsEachTakeTheirOwnAnswer) {
  // Every raw socket sees every reply: sixteen pings at once to eight
  // addresses must each still end with their own.
  std::vector<std::future<std::uint16_t>> results;
  for (int i = 0; i < 16; ++i) {
    std::string addr = "127.0.0." + std::to_string(1 + i % 8);
    results.push_back(std::async(std::launch::async, [addr, kind = GetParam()] {
      IcmpPinger pinger(kind, kPatientDeadlineMs);
      return pinger.ping(Addr(addr.c_str()));
    }));
  }
  for (auto& r : results) EXPECT_EQ(r.get(), SYS_UP_NO_CLIENT);
}

TEST_P(LoopbackPing, AnAddressThatCannotBeReachedGivesNoAnswerQuickly) {
  // A broadcast address without permission to broadcast: the send fails and
  // the ping says no answer at once instead of waiting. With a deadline of a
  // minute, a ping that waited for it could not end within half of it.
  constexpr int kMinute = 60'000;
  IcmpPinger pinger(GetParam(), kMinute);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pinger.ping(Addr("255.255.255.255")), PING_NO_ANSWER);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kMinute / 2));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LoopbackPing, ::testing::Values(PingKind::Datagram, PingKind::Raw),
                         [](const auto& info) { return info.param == PingKind::Raw ? "Raw" : "Datagram"; });

TEST(Pinger, ForcedUnavailableIsNeverChosenWhenAKindWorks) {
  IcmpPinger pinger;
  if (!CanOpenPingSocket(PingKind::Datagram) && !CanOpenPingSocket(PingKind::Raw)) {
    EXPECT_FALSE(pinger.available());
    GTEST_SKIP() << "no ICMP socket for this process: ping is unavailable, as expected";
  }
  EXPECT_TRUE(pinger.available());
  EXPECT_NE(pinger.kind(), PingKind::Unavailable);
}

}  // namespace
}  // namespace ostrel::server
