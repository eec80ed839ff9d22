#include "server/pollresponder.h"

#include <sys/socket.h>

#include <memory>

#include "protocol/bytes.h"
#include "protocol/codes.h"
#include "server/ready.h"
#include "server/server.h"
#include "server/syslist.h"
#include "server_fixture.h"

namespace ostrel::server {
namespace {

using testing::Addr;
using testing::FakeResolver;
using testing::ServerDirTest;

const std::uint32_t kLoopback = Addr("127.0.0.1");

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
