// The request listener on loopback. Shared among addresses, with a scripted
// dispatch: requests that hold their slot until the test lets them go (as
// one waiting for a store that does not notice a cut), requests that wait
// for their peer's sake until cut, requests answered at once, and
// licence-like tables left to the listener to send. Then slow and hostile
// peers against the server's own table, and a start without descriptors.
#include "server/requestlistener.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "protocol/bytes.h"
#include "protocol/codes.h"
#include "server/reqserv.h"
#include "server_fixture.h"

namespace ostrel::server {
namespace {

using namespace std::chrono_literals;
using testing::ClosedWithin;
using testing::ConnectFrom;
using testing::Exchange;
using testing::FakeResolver;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kHold = 0x0001, kAnswer = 0x0002, kTable = 0x0003, kWaitForPeer = 0x0004;
const Bytes kAnswered{0xAA, 0x55}, kTurnedAway{0xEE, 0xEE};
constexpr std::size_t kTableSize = 16 << 20;

// The requests held until let go, one at a time or all at once.
struct Holds {
  std::mutex lock;
  std::condition_variable changed;
  int held = 0, toRelease = 0;
  bool all = false;
};
Holds g_holds;

std::shared_ptr<const Bytes> Table(std::uint8_t generation) {
  static std::mutex lock;
  static std::map<std::uint8_t, std::shared_ptr<const Bytes>> tables;
  std::lock_guard<std::mutex> guard(lock);
  auto& table = tables[generation];
  if (!table) table = std::make_shared<const Bytes>(kTableSize, generation);
  return table;
}

void Perform(Connection& conn, std::uint16_t code) {
  if (code == kHold) {
    std::unique_lock<std::mutex> guard(g_holds.lock);
    ++g_holds.held;
    g_holds.changed.notify_all();
    g_holds.changed.wait(guard, [] { return g_holds.all || g_holds.toRelease > 0; });
    if (!g_holds.all) --g_holds.toRelease;
    --g_holds.held;
    g_holds.changed.notify_all();
  } else if (code == kWaitForPeer) {
    std::mutex lock;
    std::condition_variable_any never;
    std::unique_lock<std::mutex> guard(lock);
    never.wait(guard, conn.cut, [] { return false; });
  } else if (code == kAnswer) {
    conn.send(kAnswered.data(), kAnswered.size());
  } else if (std::uint8_t generation = 0; code == kTable && conn.read(&generation, 1)) {
    LaterReply reply;
    reply.head = {0x03, 0x00};
    reply.shared = Table(generation);
    if (!conn.sendLater(std::move(reply))) conn.send(kTurnedAway.data(), kTurnedAway.size());
  }
  if (!conn.later) conn.sock.shutdownBoth();
}

bool NeverAtOnce(std::uint16_t) { return false; }

class SharedListenerTest : public testing::ServerDirTest {
 protected:
  void start(ListenerLimits limits) {
    {
      std::lock_guard<std::mutex> guard(g_holds.lock);
      g_holds.held = g_holds.toRelease = 0;
      g_holds.all = false;
    }
    NetSettings net = NetSettings::Defaults();
    net.serverRequestPort = 0;
    listener = std::make_unique<RequestListener>(net, dns, RequestDispatch{&NeverAtOnce, &Perform}, limits);
    ASSERT_EQ(listener->start(), RequestListener::StartError::None);
    port = listener->port();
  }
  void TearDown() override {
    release(true);
    listener.reset();
    ServerDirTest::TearDown();
  }
  static void release(bool all) {
    std::lock_guard<std::mutex> guard(g_holds.lock);
    if (all) g_holds.all = true;
    else ++g_holds.toRelease;
    g_holds.changed.notify_all();
  }
  static int held() {
    std::lock_guard<std::mutex> guard(g_holds.lock);
    return g_holds.held;
  }
  // A connection from `source` that has sent its request; it reads nothing.
  Socket ask(const char* source, const Bytes& request) {
    Socket s = ConnectFrom(source, port);
    EXPECT_TRUE(s);
    EXPECT_TRUE(SendAll(s, request.data(), request.size()));
    return s;
  }
  // The first n bytes of the reply, or what came before the close.
  static Bytes replyOf(const Socket& s, std::size_t n, int timeoutMs = 5000) {
    Bytes got(n);
    long r = ReceiveData(s, got.data(), n, timeoutMs);
    got.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return got;
  }
  testing::FakeResolver dns;
  std::unique_ptr<RequestListener> listener;
  std::uint16_t port = 0;
};

TEST_F(SharedListenerTest, AMachineHoldingEveryPlaceGivesWayToANewcomerAtOnce) {
  // Room for sixteen connections and four requests; two addresses of one
  // machine take them all with requests that hold on, and their waits are
  // long enough that no budget ends them during the test.
  ListenerLimits limits;
  limits.pace = {20'000, 20'000, 32 * 1024};
  limits.maxServed = 4;
  limits.maxOpen = 16;
  limits.maxPerAddress = 16;
  limits.maxBeingCut = 4;
  start(limits);
  // Taken in turn, so that each address holds two of the slots: neither
  // holds more than the other, and no request takes another's slot.
  std::vector<Socket> hog;
  for (int i = 0; i < 16; ++i) {
    hog.push_back(ask(i % 2 ? "127.0.0.3" : "127.0.0.2", {0x01, 0x00}));
    ASSERT_TRUE(testing::WaitUntil([&] {
      ListenerLoad load = listener->load();
      return load.serving + load.waiting == i + 1;
    }));
  }
  ASSERT_TRUE(testing::WaitUntil([&] { return held() == 4; }));
  EXPECT_EQ(listener->load().beingCut, 0);

  // One more of the machine's is turned away at once: it holds as much as anyone.
  Socket more = ask("127.0.0.2", {0x02, 0x00});
  EXPECT_TRUE(ClosedWithin(more, 2s));

  // A newcomer is answered at once, though every request slot is held by a
  // request that does not let go: it takes the place of a connection that
  // waits for a slot, then the slot of a request of the address that holds
  // most, whose thread is still held.
  const auto asked = Clock::now();
  Socket honest = ask("127.0.0.9", {0x02, 0x00});
  EXPECT_EQ(replyOf(honest, 2), kAnswered);
  EXPECT_LT(Clock::now() - asked, 2s);
  // The listener closes a connection it turns away before it records it.
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return logText(Log::Error).find(":Too many connections:127.0.0.2:") != std::string::npos; }));
  EXPECT_EQ(testing::Occurrences(logText(Log::Error), ":Connection cut for a peer that holds fewer:127.0.0."), 2u);

  // The slot the newcomer leaves goes to a waiting request; the one whose
  // slot it took is still held by its thread, and only by that one are the
  // requests served more than their cap.
  ASSERT_TRUE(testing::WaitUntil([&] { return held() == 5; }));
  ListenerLoad load = listener->load();
  EXPECT_EQ(load.serving, 5);
  EXPECT_EQ(load.beingCut, 1);
  EXPECT_EQ(load.open, 15);
  EXPECT_EQ(load.waiting, 10);
}

TEST_F(SharedListenerTest, ARequestWaitingForItsPeersSakeEndsWhenCut) {
  ListenerLimits limits;
  limits.pace = {20'000, 20'000, 32 * 1024};
  limits.maxServed = 2;
  start(limits);
  Socket a = ask("127.0.0.2", {0x04, 0x00}), b = ask("127.0.0.2", {0x04, 0x00});
  ASSERT_TRUE(testing::WaitUntil([&] { return listener->load().serving == 2; }));
  Socket honest = ask("127.0.0.3", {0x02, 0x00});
  EXPECT_EQ(replyOf(honest, 2), kAnswered);
  // The request whose slot was taken let go at once: once the newcomer is
  // done, one request is left and nothing over the cap.
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        ListenerLoad load = listener->load();
        return load.beingCut == 0 && load.serving == 1;
      },
      2s));
  EXPECT_TRUE(ClosedWithin(a, 0ms) != ClosedWithin(b, 0ms));
}

TEST_F(SharedListenerTest, AFreedSlotGoesToTheAddressThatHoldsFewest) {
  // No cut at all: the request of another address waits, behind one of the
  // address that holds both slots, and is served first.
  ListenerLimits limits;
  limits.pace = {20'000, 20'000, 32 * 1024};
  limits.maxServed = 2;
  limits.maxBeingCut = 0;
  start(limits);
  Socket a = ask("127.0.0.2", {0x01, 0x00}), b = ask("127.0.0.2", {0x01, 0x00});
  ASSERT_TRUE(testing::WaitUntil([&] { return held() == 2; }));
  Socket queued = ask("127.0.0.2", {0x01, 0x00});
  ASSERT_TRUE(testing::WaitUntil([&] { return listener->load().waiting == 1; }));
  Socket other = ask("127.0.0.4", {0x02, 0x00});
  ASSERT_TRUE(testing::WaitUntil([&] { return listener->load().waiting == 2; }));
  EXPECT_EQ(replyOf(other, 2, 300), Bytes{});  // it waits

  release(false);
  EXPECT_EQ(replyOf(other, 2), kAnswered);
  ASSERT_TRUE(testing::WaitUntil([&] { return held() == 2 && listener->load().waiting == 0; }));
}

TEST_F(SharedListenerTest, AReaderOfAnotherAddressTakesTheRoomOfTheSlowReadersThatHoldIt) {
  // Room for two tables in flight; one address asks for two and reads nothing.
  ListenerLimits limits;
  limits.pace = {20'000, 20'000, 32 * 1024};
  limits.maxReplyMemory = 5 * kTableSize / 2;
  start(limits);
  std::vector<Socket> slow;
  for (std::uint8_t generation : {1, 2}) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int window = 16 * 1024;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    ASSERT_TRUE(ConnectSocket(s, {testing::Addr("127.0.0.1"), port}, 2000, testing::Addr("127.0.0.2")));
    const Bytes request{0x03, 0x00, generation};
    ASSERT_TRUE(SendAll(s, request.data(), request.size()));
    slow.push_back(std::move(s));
  }
  ASSERT_TRUE(testing::WaitUntil([&] { return listener->load().replyBodies == 2; }));

  // The slow readers' own address gets no third table; another address does,
  // whole, in the place of the reply furthest behind.
  Socket third = ask("127.0.0.2", {0x03, 0x00, 3});
  EXPECT_EQ(replyOf(third, 2), kTurnedAway);
  Socket other = ask("127.0.0.5", {0x03, 0x00, 3});
  Bytes head = replyOf(other, 2);
  EXPECT_EQ(head, (Bytes{0x03, 0x00}));
  Bytes body = replyOf(other, kTableSize, 20'000);
  ASSERT_EQ(body.size(), kTableSize);
  EXPECT_EQ(body.back(), 3);
  EXPECT_TRUE(testing::WaitUntil([&] { return listener->load().replyBodies == 1; }));
  EXPECT_NE(logText(Log::Error).find(":Connection cut for a peer that holds fewer:127.0.0.2:"), std::string::npos);
  EXPECT_EQ(logText(Log::Error).find(":Unable to send"), std::string::npos);
}

// The connections, with a file each request being served may hold open, and
// what the rest of the program holds must fit in the process's descriptors:
// past them an honest peer's connection is not even accepted, and a note
// taken in finds no descriptor for its body.
TEST(ListenerDescriptors, TheCapsFitInTheDescriptorsTheProcessHas) {
  const ListenerLimits full;
  const struct Case {
    const char* name;
    std::uint64_t descriptors;
    int reserved;
    bool shrinks;
  } cases[] = {
      {"as systemd gives a service", 1024, 320, true},
      {"a few", 100, 20, true},
      {"fewer than the rest takes", 200, 300, true},
      {"plenty", 1 << 20, 320, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ListenerLimits fit = FitToDescriptors(full, c.descriptors, c.reserved);
    if (!c.shrinks) {
      EXPECT_EQ(fit.maxOpen, full.maxOpen);
      EXPECT_EQ(fit.maxServed, full.maxServed);
      EXPECT_EQ(fit.maxBeingCut, full.maxBeingCut);
      EXPECT_EQ(fit.maxPerAddress, full.maxPerAddress);
      continue;
    }
    const std::int64_t held = std::int64_t{fit.maxOpen} + fit.maxServed + 2 * std::int64_t{fit.maxBeingCut};
    // At least one of each, however few there are.
    EXPECT_LE(held, std::max<std::int64_t>(static_cast<std::int64_t>(c.descriptors) - c.reserved, 4));
    EXPECT_GE(fit.maxServed, 1);
    EXPECT_GE(fit.maxBeingCut, 1);
    EXPECT_LE(fit.maxPerAddress, fit.maxOpen);
    // Shrunk together: twice the connections of the requests served, as before.
    EXPECT_LE(std::abs(fit.maxOpen - 2 * fit.maxServed), 1);
  }
}

// ---- Slow and hostile peers ---------------------------------------------------------

// Peers that send a request's first bytes and then one byte at a time, each
// well within the idle time-out, until the server closes on them.
class Tricklers {
 public:
  void add(Socket s) {
    std::lock_guard<std::mutex> guard(lock_);
    socks_.push_back(std::move(s));
  }
  void start() {
    thread_ = std::thread([this] {
      while (!stop_) {
        {
          std::lock_guard<std::mutex> guard(lock_);
          for (const Socket& s : socks_) ::send(s.fd(), "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        std::this_thread::sleep_for(200ms);
      }
    });
  }
  ~Tricklers() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::vector<Socket>& socks() const { return socks_; }

 private:
  std::mutex lock_;
  std::vector<Socket> socks_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A listener with room for four requests, three of them from one address;
// a request's waits may take three seconds: far more than anything the
// tests do meanwhile takes on a busy machine, so whatever they check before
// a slow peer is cut is checked before it, and they stay short.
class SlowPeerTest : public testing::ListenerTest {
 protected:
  ListenerLimits limits() const override {
    ListenerLimits limits;
    limits.pace = {5000, 3000, 32 * 1024};
    limits.maxServed = 4;
    limits.maxOpen = 16;
    limits.maxPerAddress = 3;
    return limits;
  }
};

TEST_F(SlowPeerTest, SlowPeersHoldNeitherTheServiceNorMoreThanTheirShare) {
  // Five MACHINE_INFO requests from one address and one from another, each
  // stuck in its name: the first address gets its three, and the four request
  // threads are all taken.
  Tricklers slow;
  for (int i = 0; i < 5; ++i) {
    Socket s = ConnectFrom("127.0.0.2", port);
    ASSERT_TRUE(s);
    ASSERT_TRUE(SendAll(s, "\x08\x20\xff\x00", 4));
    slow.add(std::move(s));
  }
  Socket other = ConnectFrom("127.0.0.3", port);
  ASSERT_TRUE(SendAll(other, "\x08\x20\xff\x00", 4));
  slow.add(std::move(other));
  slow.start();
  // Every connection has been taken in or turned away: four requests are
  // logged, each on a request thread, and the rest are closed.
  auto refused = [&slow] {
    int n = 0;
    for (const Socket& s : slow.socks()) n += ClosedWithin(s, 0ms);
    return n;
  };
  ASSERT_TRUE(testing::WaitUntil([&] {
    return testing::Occurrences(logText(Log::Client), "MACHINE_INFO request; Client = ") == 4 && refused() >= 2;
  }));
  EXPECT_EQ(refused(), 2);

  // The version is answered at once all the same: while the slow ones
  // still hold every request thread.
  EXPECT_EQ(Exchange(port, {0x18, 0x10}), (Bytes{0x00, 0x01}));
  EXPECT_EQ(logText(Log::Error).find(":Unable to read system name length:"), std::string::npos);

  // A request that needs a thread gets one as soon as the slow ones are cut,
  // which their trickle cannot put off past their budget: it keeps them
  // inside the idle time-out, and the request would wait in vain.
  Bytes info = Exchange(port, {0x08, 0x20, 0x03, 0x00, 'p', 'c', '9'});
  ASSERT_GE(info.size(), 2u);
  EXPECT_EQ(LoadU16(info.data()), MACHINE_INFO);
  for (const Socket& s : slow.socks()) EXPECT_TRUE(ClosedWithin(s, 10s));
  EXPECT_TRUE(testing::WaitUntil([&] { return listener->activeConnections() == 0; }));

  std::string errors = logText(Log::Error);
  EXPECT_NE(errors.find(":Too many connections from one address:127.0.0.2:"), std::string::npos);
  EXPECT_NE(errors.find(":Unable to read system name length:127.0.0.3:110:"), std::string::npos);
}

TEST_F(SlowPeerTest, ARequestBeyondTheSlotsWaitsForOne) {
  // Five slow requests from five addresses, so that no address cap is met
  // first: four take the four slots and the fifth waits.
  Tricklers slow;
  for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
    Socket s = ConnectFrom(source, port);
    ASSERT_TRUE(SendAll(s, "\x08\x20\xff\x00", 4));
    slow.add(std::move(s));
  }
  slow.start();
  ASSERT_TRUE(testing::WaitUntil([&] {
    ListenerLoad load = listener->load();
    return load.serving + load.waiting == 5;
  }));
  ListenerLoad load = listener->load();
  EXPECT_EQ(load.serving, 4);
  EXPECT_EQ(load.waiting, 1);
  EXPECT_EQ(testing::Occurrences(logText(Log::Client), "MACHINE_INFO request; Client = "), 4u);
}

TEST_F(SlowPeerTest, SilentConnectionsAreClosedAtTheirDeadline) {
  auto start = std::chrono::steady_clock::now();
  std::vector<Socket> silent;
  for (const char* source : {"127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8"})
    silent.push_back(ConnectFrom(source, port));
  // They wait for their codes in the listener, holding no request thread.
  EXPECT_GE(Exchange(port, {0x08, 0x20, 0x01, 0x00, 'x'}).size(), 2u);
  for (const Socket& s : silent) EXPECT_TRUE(ClosedWithin(s, 10s));
  auto lasted = std::chrono::steady_clock::now() - start;
  EXPECT_GE(lasted, 2900ms);
  EXPECT_NE(logText(Log::Error).find(":Unable to read request:127.0.0.4:110:"), std::string::npos);
}

TEST_F(SlowPeerTest, StoppingCutsEveryConnectionAtOnce) {
  Tricklers slow;
  for (const char* source : {"127.0.0.2", "127.0.0.3"}) {
    Socket s = ConnectFrom(source, port);
    SendAll(s, "\x08\x20\xff\x00", 4);
    slow.add(std::move(s));
  }
  slow.add(ConnectFrom("127.0.0.4", port));  // not even a code
  ASSERT_TRUE(testing::WaitUntil([&] { return listener->activeConnections() == 3; }));
  auto start = std::chrono::steady_clock::now();
  stopListener();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);  // at once: well inside their budget
  for (const Socket& s : slow.socks()) EXPECT_TRUE(ClosedWithin(s, 100ms));
}

TEST(RequestListenerStart, WithoutItsWakeUpDescriptorTheListenerDoesNotStart) {
  // Stopping relies on the descriptor; with none to be had, starting fails
  // rather than leave a listener that could never be stopped.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  FakeResolver dns;
  NetSettings net = NetSettings::Defaults();
  net.serverRequestPort = 0;
  auto listener = std::make_unique<RequestListener>(net, dns, kServerRequests);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(listener->start(), RequestListener::StartError::Socket);
  listener.reset();
}

}  // namespace
}  // namespace ostrel::server
