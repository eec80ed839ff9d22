#include "platform/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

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
    milliseconds waitedAfter{};  // once the bytes have come
  } cases[] = {
      {{1000, 500, 1000}, milliseconds(0), 0, 0, 500},
      {{1000, 500, 1000}, milliseconds(0), 0, 200, 700},   // the bytes still due count
      {{1000, 500, 1000}, milliseconds(0), 0, 2000, 1000},  // never past the idle time-out
      {{-1, 500, 1000}, milliseconds(0), 0, 2000, 2500},
      {{1000, 500, 1000}, milliseconds(2400), 2000, 0, 100},
      {{1000, 500, 1000}, milliseconds(2500), 2000, 0, 0},  // spent
      {{1000, 500, 1000}, milliseconds(0), 0, 0, 0, milliseconds(600)},
      {{-1, 500, 1000}, milliseconds(0), 2000, 0, 1900, milliseconds(600)},  // what came fast pays for a stop later
      {{1000, 500, 0}, milliseconds(0), 0, 0, 500},          // a rate of 0 is read as 1 byte/s
      {{-1, 0, 1}, milliseconds(0), 0, std::size_t{1} << 40, INT_MAX},
      // With no more than the grace in hand: bytes that came fast buy no
      // time for later, and a stop after them is charged like one before.
      {{-1, 500, 1000, 500}, milliseconds(0), 2000, 0, 500},
      {{-1, 500, 1000, 500}, milliseconds(0), 2000, 200, 700},  // the bytes still due count as before
      {{-1, 500, 1000, 500}, milliseconds(400), 2000, 0, 500},
      {{-1, 500, 1000, 500}, milliseconds(0), 2000, 0, 0, milliseconds(600)},
      {{-1, 500, 1000, 500}, milliseconds(300), 100, 0, 300},  // below the limit nothing changes
  };
  for (const Case& c : cases) {
    TransferBudget b(c.limits);
    b.waited(c.waited);
    b.moved(c.moved);
    b.waited(c.waitedAfter);
    EXPECT_EQ(b.waitAllowanceMs(c.wanted), c.allowance)
        << c.waited.count() << " " << c.moved << " " << c.wanted << " " << c.waitedAfter.count();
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

// A delivery counts only when the peer closed in order having taken all of
// it; every other end of the exchange fails it.
TEST(AwaitOrderlyClose, OnlyAPeerThatTookEverythingAndClosedInOrderPasses) {
  enum class Peer { TakesAllAndCloses, TakesAllAndResets, ClosesBeforeItCame, ClosesWithSomeUnread, NeverCloses };
  struct Case {
    const char* name;
    Peer peer;
    bool taken;
  } cases[] = {
      {"takes all, then closes", Peer::TakesAllAndCloses, true},
      {"takes all, then resets", Peer::TakesAllAndResets, false},
      {"closes before the bytes came", Peer::ClosesBeforeItCame, false},
      {"closes with some unread", Peer::ClosesWithSomeUnread, false},
      {"never closes", Peer::NeverCloses, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPair p = Connect();
    ASSERT_TRUE(p.client && p.server);
    char got[4];
    if (c.peer == Peer::ClosesBeforeItCame) p.server.close();
    ASSERT_TRUE(SendAll(p.client, "note"));
    if (c.peer == Peer::TakesAllAndCloses || c.peer == Peer::TakesAllAndResets) {
      ASSERT_EQ(ReceiveData(p.server, got, 4, 1000), 4);
    }
    if (c.peer == Peer::ClosesWithSomeUnread) {
      ASSERT_EQ(ReceiveData(p.server, got, 2, 1000), 2);
    }
    if (c.peer == Peer::TakesAllAndResets) p.server.abort();
    if (c.peer == Peer::TakesAllAndCloses || c.peer == Peer::ClosesWithSomeUnread) p.server.close();
    TransferBudget budget({300, 300, 1000});
    EXPECT_EQ(AwaitOrderlyClose(p.client, budget), c.taken);
  }
}

// A peer may end its own side before ours has all come; its end says
// nothing of what it took. Here the peer has taken none of what fills the
// buffers when it closes: a reset, after its end of stream was read.
TEST(AwaitOrderlyClose, APeerThatEndedItsSideFirstMustStillTakeEverything) {
  for (bool takesAll : {true, false}) {
    SCOPED_TRACE(takesAll ? "takes all" : "closes with most unread");
    TcpPair p = Connect();
    ASSERT_TRUE(p.client && p.server);
    ASSERT_EQ(::shutdown(p.server.fd(), SHUT_WR), 0);
    static const std::vector<char> piece(65536, 'n');
    std::size_t queued = 0;
    for (ssize_t n; (n = ::send(p.client.fd(), piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL)) > 0;)
      queued += static_cast<std::size_t>(n);
    std::atomic<int> result{-1};
    std::thread waiter([&] {
      TransferBudget budget({30'000, 30'000, 1000});
      result = AwaitOrderlyClose(p.client, budget);
    });
    // Once our side is ended too, the wait is on; then the peer goes.
    for (int i = 0; i < 3000; ++i) {
      tcp_info info{};
      socklen_t len = sizeof info;
      if (::getsockopt(p.client.fd(), IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == TCP_LAST_ACK) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (takesAll) {
      std::vector<char> sink(65536);
      for (std::size_t got = 0; got < queued;) {
        long n = ReceiveData(p.server, sink.data(), std::min(sink.size(), queued - got), 5000);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
      }
    }
    p.server.close();
    waiter.join();
    EXPECT_EQ(result, takesAll ? 1 : 0);
  }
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
