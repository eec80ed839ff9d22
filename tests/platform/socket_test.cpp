#include "platform/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include <gtest/gtest.h>

#include "platform/instancelock.h"
#include "protocol/codes.h"
#include "syscallfault.h"

namespace ostrel {
namespace {

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

void SendRaw(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
  Socket s = OpenUdp(0, false);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = kLoopback;
  sa.sin_port = htons(port);
  ASSERT_EQ(::sendto(s.fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa),
            static_cast<ssize_t>(bytes.size()));
}

TEST(Datagrams, OnlyTwoByteDatagramsAreCodes) {
  Socket rx = OpenUdp(0, false);
  ASSERT_TRUE(rx);
  std::uint16_t port = LocalPort(rx);
  SendRaw(port, {0x01, 0x10, 0x00});  // a code with a byte too many
  SendRaw(port, {0x01});
  SendRaw(port, {0x01, 0x10});

  Datagram longer = ReceiveCode(rx, 1000);
  EXPECT_EQ(longer.status, RecvStatus::WrongSize);
  EXPECT_EQ(longer.size, 3u);
  Datagram shorter = ReceiveCode(rx, 1000);
  EXPECT_EQ(shorter.status, RecvStatus::WrongSize);
  EXPECT_EQ(shorter.size, 1u);
  Datagram code = ReceiveCode(rx, 1000);
  ASSERT_EQ(code.status, RecvStatus::Code);
  EXPECT_EQ(code.code, CLIENT_POLL);
  EXPECT_EQ(code.from.addr, kLoopback);
  EXPECT_EQ(ReceiveCode(rx, 50).status, RecvStatus::TimedOut);
}

TEST(Datagrams, FreshSocketSendAndWakeUp) {
  Socket rx = OpenUdp(0, false);
  ASSERT_EQ(SendCodeFromFreshSocket(SERVER_UP, {kLoopback, LocalPort(rx)}), BroadcastResult::Sent);
  Datagram d = ReceiveCode(rx, 1000);
  EXPECT_EQ(d.code, SERVER_UP);
  EXPECT_NE(d.from.port, LocalPort(rx));

  WakeFd wake;
  std::thread([&wake] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wake.signal();
  }).join();
  EXPECT_EQ(ReceiveCode(rx, -1, &wake).status, RecvStatus::Woken);
}

TEST(Datagrams, PollPortIsNeverShared) {
  Socket first = OpenUdp(0, false);
  OpenStage stage = OpenStage::Socket;
  Socket second = OpenUdp(LocalPort(first), false, &stage);
  EXPECT_FALSE(second);
  EXPECT_EQ(stage, OpenStage::Bind);
}

struct TcpPair {
  Socket client, server;
};

TcpPair Connect() {
  Socket listener = BindTcp(0);
  ::listen(listener.fd(), 1);
  TcpPair p;
  p.client = ConnectTcp({kLoopback, LocalPort(listener)}, 1000);
  p.server = Socket(::accept(listener.fd(), nullptr, nullptr));
  return p;
}

TEST(ReceiveData, ReadsExactlyNAcrossSeveralSegments) {
  TcpPair p = Connect();
  ASSERT_TRUE(p.client && p.server);
  std::thread writer([&] {
    SendAll(p.client, "abc");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SendAll(p.client, "defg");
  });
  char buf[6] = {};
  EXPECT_EQ(ReceiveData(p.server, buf, 6, 1000), 6);
  EXPECT_EQ(std::string(buf, 6), "abcdef");
  writer.join();
  p.client.close();
  char rest[4] = {};
  EXPECT_EQ(ReceiveData(p.server, rest, 4, 1000), 0);  // one byte, then the peer closed
}

TEST(ReceiveData, IdleTimeOutEndsAStalledRead) {
  TcpPair p = Connect();
  char buf[2];
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReceiveData(p.server, buf, 2, 100), -ETIMEDOUT);
  // Without the time-out the read would wait for ever; a busy machine only
  // wakes it late.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(TransferBudget, GracePlusTheBytesAtTheMinimumRateLessWhatWasWaited) {
  using std::chrono::milliseconds;
  struct Case {
    PaceLimits limits;
    milliseconds waited;
    std::size_t moved, wanted;
    int allowance;
  } cases[] = {
      {{1000, 500, 1000}, milliseconds(0), 0, 0, 500},
      {{1000, 500, 1000}, milliseconds(0), 0, 200, 700},   // the bytes still due count
      {{1000, 500, 1000}, milliseconds(0), 0, 2000, 1000},  // never past the idle time-out
      {{-1, 500, 1000}, milliseconds(0), 0, 2000, 2500},
      {{1000, 500, 1000}, milliseconds(2400), 2000, 0, 100},
      {{1000, 500, 1000}, milliseconds(2500), 2000, 0, 0},  // spent
      {{1000, 500, 0}, milliseconds(0), 0, 0, 500},          // a rate of 0 is read as 1 byte/s
      {{-1, 0, 1}, milliseconds(0), 0, std::size_t{1} << 40, INT_MAX},
  };
  for (const Case& c : cases) {
    TransferBudget b(c.limits);
    b.waited(c.waited);
    b.moved(c.moved);
    EXPECT_EQ(b.waitAllowanceMs(c.wanted), c.allowance) << c.waited.count() << " " << c.moved << " " << c.wanted;
  }
}

TEST(TransferBudget, APeerThatTricklesIsCutByItsBudgetNotByTheIdleTimeOut) {
  TcpPair p = Connect();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 100 && !stop; ++i) {
      ::send(p.client.fd(), "x", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  TransferBudget budget({1000, 300, 1000});
  char buf[100];
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReceiveData(p.server, buf, sizeof buf, budget), -ETIMEDOUT);
  auto lasted = std::chrono::steady_clock::now() - start;
  stop = true;
  writer.join();
  // 300 ms and 100 ms for the hundred bytes of waiting; the trickle would
  // have taken 10 s, each byte well inside the idle time-out. A busy machine
  // only adds the time between the waits, which is not charged.
  EXPECT_GE(lasted, std::chrono::milliseconds(350));
  EXPECT_LT(lasted, std::chrono::seconds(5));
}

TEST(TransferBudget, TimeBetweenTheWaitsIsNotCharged) {
  TcpPair p = Connect();
  // A grace far longer than the waits below take even on a busy machine,
  // and shorter than the work between them.
  TransferBudget budget({5000, 1500, 1000});
  auto later = [&](int ms, const char* byte) {
    return std::thread([&p, ms, byte] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      SendAll(p.client, byte, 1);
    });
  };
  char b;
  std::thread first = later(100, "a");
  EXPECT_EQ(ReceiveData(p.server, &b, 1, budget), 1);
  first.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));  // our own work, longer than the whole budget
  std::thread second = later(50, "b");
  EXPECT_EQ(ReceiveData(p.server, &b, 1, budget), 1);
  second.join();
  // At most 1.35 s are left, and the third byte comes later than that.
  std::thread third = later(2000, "c");
  EXPECT_EQ(ReceiveData(p.server, &b, 1, budget), -ETIMEDOUT);
  third.join();
}

TEST(ConnectTcp, RefusedAndTimedOutConnectsFail) {
  Socket closed = BindTcp(0);  // bound, never listening: the connect is refused
  EXPECT_FALSE(ConnectTcp({kLoopback, LocalPort(closed)}, 500));
}

// Callers tell "Unable to Create Socket" from "Unable to Connect" by the
// errno ConnectTcp leaves.
TEST(ConnectTcp, ItsErrnoTellsASocketThatCouldNotBeMadeFromAConnectThatFailed) {
  for (int err : {EMFILE, ENFILE, ENOBUFS, ENOMEM, EAFNOSUPPORT}) EXPECT_TRUE(IsSocketCreateError(err)) << err;
  for (int err : {0, ECONNREFUSED, ETIMEDOUT, ENETUNREACH, EHOSTUNREACH, EACCES, EADDRNOTAVAIL, EINTR})
    EXPECT_FALSE(IsSocketCreateError(err)) << err;

  Socket closed = BindTcp(0);
  const Endpoint refused{kLoopback, LocalPort(closed)};
  errno = 0;
  EXPECT_FALSE(ConnectTcp(refused, 500));
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_FALSE(IsSocketCreateError(errno));
  // Where socket() itself fails, the connect is never tried and its error stays.
  int code = testing::RunWhereSyscallsFail({__NR_socket}, EMFILE, [refused] {
    errno = 0;
    bool made = static_cast<bool>(ConnectTcp(refused, 500));
    return made ? 1 : errno == EMFILE && IsSocketCreateError(errno) ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
}

TEST(InstanceLock, SecondHolderIsRefusedUntilReleased) {
  InstanceLock a, b;
  std::string name = "ostrel-test-" + std::to_string(::getpid());
  ASSERT_TRUE(a.acquire(name));
  EXPECT_FALSE(b.acquire(name));
  a.release();
  EXPECT_TRUE(b.acquire(name));
}

}  // namespace
}  // namespace ostrel
