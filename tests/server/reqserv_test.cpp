#include "server/reqserv.h"

#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "protocol/bytes.h"
#include "protocol/codes.h"
#include "server/server.h"
#include "server/syslist.h"
#include "server_fixture.h"

namespace ostrel::server {
namespace {

using testing::Addr;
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
  EXPECT_NE(logText(Log::Error).find(":Unable to read request:127.0.0.1:"), std::string::npos);
}

TEST_F(DispatcherTest, RequestsWaitForTheReadyFlag) {
  Ready().resetForTests();
  Bytes reply;
  std::thread client([&] { reply = Exchange(port, {0x18, 0x10}); });
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(reply.empty());
  EXPECT_NE(logText(Log::Client).find("GETVERSION request"), std::string::npos);  // logged before waiting
  Ready().set();
  client.join();
  EXPECT_EQ(reply, (Bytes{0x00, 0x01}));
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
  // Sends a code from a fresh socket and returns the answer it gets.
  Datagram Poll(const Bytes& datagram, Socket& from, int timeoutMs = 1000) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = kLoopback;
    sa.sin_port = htons(responder->port());
    ::sendto(from.fd(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return ReceiveCode(from, timeoutMs);
  }
  FakeResolver dns;
  Socket serverPort, consolePort;
  std::unique_ptr<PollResponder> responder;
};

TEST_F(PollTest, ServerPollIsAnsweredAtThePollersPollPort) {
  Socket poller = OpenUdp(0, false);
  EXPECT_EQ(Poll({0x03, 0x40}, poller, 200).status, RecvStatus::TimedOut);  // nothing to the sending port
  Datagram reply = ReceiveCode(serverPort, 1000);
  ASSERT_EQ(reply.status, RecvStatus::Code);
  EXPECT_EQ(reply.code, SERVER_REPLY);
  EXPECT_NE(logText(Log::Server).find("Server: 127.0.0.1: Polled for server. REPLIED. Time: "), std::string::npos);
}

TEST_F(PollTest, ServerPollIsAnsweredBeforeReady) {
  Ready().resetForTests();
  Socket poller = OpenUdp(0, false);
  Poll({0x03, 0x40}, poller, 0);
  EXPECT_EQ(ReceiveCode(serverPort, 1000).code, SERVER_REPLY);
}

TEST_F(PollTest, ConsolePollIsAnsweredAndTheConsoleEnteredAndAsked) {
  dns.names[kLoopback] = "Desk7.office";
  Socket console = OpenUdp(0, false);
  Datagram reply = Poll({0x01, 0x10}, console);
  ASSERT_EQ(reply.status, RecvStatus::Code);
  EXPECT_EQ(reply.code, SERVER_REPLY);
  Datagram ask = ReceiveCode(consolePort, 2000);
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
  EXPECT_EQ(ReceiveCode(consolePort, 300).status, RecvStatus::TimedOut);
  EXPECT_TRUE(SysList().snapshot().empty());
  for (int i = 0; i < 50 && logText(Log::Error).empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_NE(logText(Log::Error).find("Error getting host entry for:127.0.0.1:"), std::string::npos);
}

TEST_F(PollTest, PollsBeforeReadyAreDropped) {
  Ready().resetForTests();
  Socket console = OpenUdp(0, false);
  EXPECT_EQ(Poll({0x01, 0x10}, console, 200).status, RecvStatus::TimedOut);
  EXPECT_EQ(Poll({0x20, 0x10}, console, 200).status, RecvStatus::TimedOut);
}

TEST_F(PollTest, LibraryPollAndConsoleDown) {
  Socket library = OpenUdp(0, false);
  EXPECT_EQ(Poll({0x20, 0x10}, library).code, API_POLL_REPLY);

  SysList().InsertToSystemList("pc1", {kLoopback}, SYS_CLIENT_RUNNING, "", "");
  Poll({0x17, 0x10}, library, 200);
  EXPECT_EQ(SysList().snapshot()[0].state, SYS_UP_NO_CLIENT);
  EXPECT_NE(logText(Log::Client).find("Client going down. SystemName = pc1\n"), std::string::npos);
}

TEST_F(PollTest, DatagramsThatAreNotOneCodeAreNotActedOn) {
  Socket console = OpenUdp(0, false);
  EXPECT_EQ(Poll({0x20, 0x10, 0x00}, console, 200).status, RecvStatus::TimedOut);
  EXPECT_EQ(Poll({0x20}, console, 200).status, RecvStatus::TimedOut);
  EXPECT_EQ(Poll({0x20, 0x10}, console).code, API_POLL_REPLY);
  EXPECT_EQ(Poll({0x55, 0x55}, console, 200).status, RecvStatus::TimedOut);
  EXPECT_NE(logText(Log::Error).find(":Invalid REQUEST received:127.0.0.1:"), std::string::npos);
}

// ---- The start-up search -------------------------------------------------------

TEST_F(PollTest, StartupSearchFindsARunningServer) {
  // The test's "serverPort" is the starting server's own poll socket; the
  // responder above plays the running server.
  Socket poller = OpenUdp(0, false);
  Poll({0x03, 0x40}, poller, 0);
  ListenerResult r = ListenForOstrelPoll(serverPort, 1000);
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
