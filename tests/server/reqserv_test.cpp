#include "server/pollresponder.h"
#include "server/reqserv.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/codes.h"
#include "server/ready.h"
#include "server/server.h"
#include "server/syslist.h"
#include "server_fixture.h"

namespace ostrel::server {
namespace {

using testing::Addr;
using testing::ClosedWithin;
using testing::ConnectFrom;
using testing::Exchange;
using testing::FakeResolver;
using testing::ServerDirTest;
using namespace std::chrono_literals;

const std::uint32_t kLoopback = Addr("127.0.0.1");

using DispatcherTest = testing::ListenerTest;

TEST_F(DispatcherTest, GetVersionIsAnsweredThenClosed) {
  EXPECT_EQ(Exchange(port, {0x18, 0x10}), (Bytes{0x00, 0x01}));
  EXPECT_NE(logText(Log::Client).find("GETVERSION request; Client = 127.0.0.1\n"), std::string::npos);
  EXPECT_NE(logText(Log::Server).find("Sent server version to: 127.0.0.1\n"), std::string::npos);
}

TEST_F(DispatcherTest, ClosedCodesGetNoByteWhateverFollows) {
  for (std::uint16_t code : {COPY_EXECUTE_APP, COPY_EXECUTE_APP_ACK, RESERVED_REQUEST_2003, RESERVED_REQUEST_2010,
                             RESERVED_REQUEST_2011}) {
    Bytes request = {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8), 0x10, 0, 0, 0, 'x'};
    EXPECT_EQ(Exchange(port, request), Bytes{}) << std::hex << code;
  }
  EXPECT_EQ(logText(Log::Client), "");
  EXPECT_EQ(logText(Log::Error), "");
}

TEST_F(DispatcherTest, UnknownCodesAndShortRequests) {
  EXPECT_EQ(Exchange(port, {0x99, 0x77}), Bytes{});
  EXPECT_NE(logText(Log::Error).find(":Invalid request:127.0.0.1:"), std::string::npos);
  EXPECT_EQ(Exchange(port, {0x18}), Bytes{});  // one byte, then the peer closes its side
  // The peer closed first: no system error to report.
  EXPECT_NE(logText(Log::Error).find(":Unable to read request:127.0.0.1:0:"), std::string::npos);
}

TEST_F(DispatcherTest, RequestsWaitForTheReadyFlag) {
  Ready().resetForTests();
  std::future<Bytes> reply = std::async(std::launch::async, [this] { return Exchange(port, {0x18, 0x10}); });
  // Held on the flag itself, not merely not answered yet.
  ASSERT_TRUE(testing::WaitUntil([] { return Ready().waiting() == 1; }));
  EXPECT_NE(logText(Log::Client).find("GETVERSION request"), std::string::npos);
  EXPECT_EQ(reply.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(logText(Log::Server).find("Sent server version"), std::string::npos);
  Ready().set();
  EXPECT_EQ(reply.get(), (Bytes{0x00, 0x01}));
}

TEST_F(DispatcherTest, ManyConcurrentConnectionsAreAllServed) {
  std::vector<std::thread> clients;
  std::atomic<int> good{0};
  for (int i = 0; i < 40; ++i)
    clients.emplace_back([&] {
      if (Exchange(port, {0x18, 0x10}) == Bytes{0x00, 0x01}) ++good;
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(good, 40);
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

TEST(SendErrorCode, ResultReplyBytes) {
  Socket listener = BindTcp(0);
  ::listen(listener.fd(), 1);
  Socket client = ConnectTcp({kLoopback, LocalPort(listener)}, 1000);
  Connection conn;
  conn.sock = Socket(::accept(listener.fd(), nullptr, nullptr));
  EXPECT_EQ(SendErrorCodeToClient(conn, AUTHENTICATE, ERR_PASSWORD_MISMATCH), 4);
  std::uint8_t got[4];
  ASSERT_EQ(ReceiveData(client, got, 4, 1000), 4);
  EXPECT_EQ(Bytes(got, got + 4), (Bytes{0x24, 0x10, 0xFC, 0xFF}));
}

// ---- Poll responder ----------------------------------------------------------

// How long a test waits for a datagram it is owed: only one that never comes
// takes this long.
constexpr int kAnswerMs = 10'000;

class PollTest : public ServerDirTest {
 protected:
  void SetUp() override {
    ServerDirTest::SetUp();
    SysList().clear();
    Ready().resetForTests();
    Ready().set();
    // The test stands in for a starting server's poll port and a console's port.
    serverPort = OpenUdp(0, false);
    consolePort = OpenUdp(0, false);
    NetSettings net = NetSettings::Defaults();
    net.serverPollPort = LocalPort(serverPort);
    net.clientPollPort = LocalPort(consolePort);
    net.broadcastAddr = 0x7FFFFFFF;
    responder = std::make_unique<PollResponder>(net, dns, 0);
    ASSERT_TRUE(responder->start());
  }
  void TearDown() override {
    responder.reset();
    Ready().resetForTests();
    ServerDirTest::TearDown();
  }
  // Sends the datagram from the socket and returns the answer it gets
  // (below 0: not looked for). An answer is waited for as long as a busy
  // machine may need to give it.
  Datagram Poll(const Bytes& datagram, Socket& from, int timeoutMs = kAnswerMs) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = kLoopback;
    sa.sin_port = htons(responder->port());
    ::sendto(from.fd(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return timeoutMs < 0 ? Datagram{} : ReceiveCode(from, timeoutMs);
  }
  FakeResolver dns;
  Socket serverPort, consolePort;
  std::unique_ptr<PollResponder> responder;
};

// The responder sends each answer before it reads the next datagram, and on
// loopback an answer is queued at its receiver as it is sent: once a later
// datagram is answered, an earlier one that got nothing never will.

TEST_F(PollTest, ServerPollIsAnsweredAtThePollersPollPort) {
  Socket poller = OpenUdp(0, false);
  Poll({0x03, 0x40}, poller, -1);
  Datagram reply = ReceiveCode(serverPort, kAnswerMs);
  ASSERT_EQ(reply.status, RecvStatus::Code);
  EXPECT_EQ(reply.code, SERVER_REPLY);
  EXPECT_EQ(ReceiveCode(poller, 0).status, RecvStatus::TimedOut);  // nothing to the sending port
  // The line follows the answer.
  EXPECT_TRUE(testing::WaitUntil([&] {
    return logText(Log::Server).find("Server: 127.0.0.1: Polled for server. REPLIED. Time: ") != std::string::npos;
  }));
}

TEST_F(PollTest, ServerPollIsAnsweredBeforeReady) {
  Ready().resetForTests();
  Socket poller = OpenUdp(0, false);
  Poll({0x03, 0x40}, poller, 0);
  EXPECT_EQ(ReceiveCode(serverPort, kAnswerMs).code, SERVER_REPLY);
}

TEST_F(PollTest, ConsolePollIsAnsweredAndTheConsoleEnteredAndAsked) {
  dns.names[kLoopback] = "Desk7.office";
  Socket console = OpenUdp(0, false);
  Datagram reply = Poll({0x01, 0x10}, console);
  ASSERT_EQ(reply.status, RecvStatus::Code);
  EXPECT_EQ(reply.code, SERVER_REPLY);
  Datagram ask = ReceiveCode(consolePort, kAnswerMs);
  EXPECT_EQ(ask.code, GETSYSINFO);
  auto nodes = SysList().snapshot();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].sysname, "desk7");
  EXPECT_EQ(nodes[0].state, SYS_CLIENT_RUNNING);
  EXPECT_NE(logText(Log::Client).find("Client: 127.0.0.1: Polled for server. REPLIED. Time: "), std::string::npos);
}

TEST_F(PollTest, ConsoleWithoutAHostNameIsAnsweredButNotEntered) {
  Socket console = OpenUdp(0, false);
  EXPECT_EQ(Poll({0x01, 0x10}, console).code, SERVER_REPLY);
  // The follow-up writes its record once it has given the machine up.
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return logText(Log::Error).find("Error getting host entry for:127.0.0.1:") != std::string::npos; }));
  EXPECT_EQ(ReceiveCode(consolePort, 0).status, RecvStatus::TimedOut);
  EXPECT_TRUE(SysList().snapshot().empty());
}

TEST_F(PollTest, PollsBeforeReadyAreDropped) {
  Ready().resetForTests();
  Socket console = OpenUdp(0, false);
  Poll({0x01, 0x10}, console, -1);
  Poll({0x20, 0x10}, console, -1);
  Poll({0x03, 0x40}, console, -1);  // answered at any time, at the server port
  EXPECT_EQ(ReceiveCode(serverPort, kAnswerMs).code, SERVER_REPLY);
  EXPECT_EQ(ReceiveCode(console, 0).status, RecvStatus::TimedOut);
}

TEST_F(PollTest, LibraryPollAndConsoleDown) {
  Socket library = OpenUdp(0, false);
  EXPECT_EQ(Poll({0x20, 0x10}, library).code, API_POLL_REPLY);

  SysList().InsertToSystemList("pc1", {kLoopback}, SYS_CLIENT_RUNNING, "", "");
  Poll({0x17, 0x10}, library, -1);  // not answered
  EXPECT_TRUE(testing::WaitUntil([] { return SysList().snapshot()[0].state == SYS_UP_NO_CLIENT; }));
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return logText(Log::Client).find("Client going down. SystemName = pc1\n") != std::string::npos; }));
}

TEST_F(PollTest, DatagramsThatAreNotOneCodeAreNotActedOn) {
  Socket console = OpenUdp(0, false);
  Poll({0x20, 0x10, 0x00}, console, -1);
  Poll({0x20}, console, -1);
  Poll({0x55, 0x55}, console, -1);
  EXPECT_EQ(Poll({0x20, 0x10}, console).code, API_POLL_REPLY);
  EXPECT_EQ(ReceiveCode(console, 0).status, RecvStatus::TimedOut);
  std::string errors = logText(Log::Error);
  EXPECT_NE(errors.find(":Datagram longer than a message code:127.0.0.1:"), std::string::npos);
  EXPECT_NE(errors.find(":Invalid REQUEST received:127.0.0.1:"), std::string::npos);
  EXPECT_EQ(errors.find("Recvfrom failed"), std::string::npos);
}

TEST_F(PollTest, AFloodOfBadDatagramsCostsAFewLines) {
  Socket flood = OpenUdp(0, false);
  int sndbuf = 1 << 20;
  ::setsockopt(flood.fd(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  for (int i = 0; i < 20000; ++i) Poll(i % 2 ? Bytes{0x55, 0x55} : Bytes(100, 0x01), flood, -1);
  // Still answering (a poll that finds the queue full is lost, as any
  // datagram is; a console polls again).
  bool answered = false;
  for (int i = 0; i < 10 && !answered; ++i) answered = Poll({0x20, 0x10}, flood, 3000).code == API_POLL_REPLY;
  EXPECT_TRUE(answered);
  FlushLogSummaries(true);
  std::string errors = logText(Log::Error);
  EXPECT_LT(errors.size(), 6000u);
  for (const char* kind : {"Datagram longer than a message code", "Invalid REQUEST received"}) {
    SCOPED_TRACE(kind);
    std::size_t each = 0;
    for (std::size_t at = 0; (at = errors.find(std::string(kind) + ":127.0.0.1:", at)) != std::string::npos; ++at)
      ++each;
    EXPECT_EQ(each, 10u);
    EXPECT_NE(errors.find(std::string(kind) + " ("), std::string::npos);
  }
}

// ---- The start-up search -------------------------------------------------------

TEST_F(PollTest, StartupSearchFindsARunningServer) {
  // The test's "serverPort" is the starting server's own poll socket; the
  // responder above plays the running server.
  Socket poller = OpenUdp(0, false);
  Poll({0x03, 0x40}, poller, 0);
  ListenerResult r = ListenForOstrelPoll(serverPort, kAnswerMs);
  EXPECT_EQ(r.found, ListenerResult::OtherServer);
  EXPECT_EQ(r.answerAddress, kLoopback);
}

TEST(StartupSearch, OwnWakeUpEndsTheSearchAndOwnPollsAreIgnored) {
  Socket listener = OpenUdp(0, false);
  SendCodeFromFreshSocket(SERVER_POLL, {kLoopback, LocalPort(listener)});
  SendCodeFromFreshSocket(LISTENER_WAKEUP, {kLoopback, LocalPort(listener)});
  EXPECT_EQ(ListenForOstrelPoll(listener, 1000).found, ListenerResult::OwnWakeup);
  EXPECT_EQ(ListenForOstrelPoll(listener, 100).found, ListenerResult::Nothing);
}

}  // namespace
}  // namespace ostrel::server
