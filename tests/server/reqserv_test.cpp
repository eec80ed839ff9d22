// The server's table of requests as a peer meets it through the listener, and
// the reply that carries only a result code.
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

// Loopback as a 32-bit address, used below to reach a listener bound to a port the system picks.
const std::uint32_t kLoopback = Addr("127.0.0.1");

using DispatcherTest = testing::ListenerTest;

// The version request is answered with two bytes and then closed, so Exchange returns once the
// stream ends; the client and server logs each get a line naming the peer.
TEST_F(DispatcherTest, GetVersionIsAnsweredThenClosed) {
  EXPECT_EQ(Exchange(port, {0x18, 0x10}), (Bytes{0x00, 0x01}));
  EXPECT_NE(logText(Log::Client).find("GETVERSION request; Client = 127.0.0.1\n"), std::string::npos);
  EXPECT_NE(logText(Log::Server).find("Sent server version to: 127.0.0.1\n"), std::string::npos);
}

// Each code is sent low byte first, followed by more bytes; the reply stays empty and neither the
// client nor the error log gets a line, so the bytes after the code make no difference.
TEST_F(DispatcherTest, ClosedCodesGetNoByteWhateverFollows) {
  for (std::uint16_t code : {COPY_EXECUTE_APP, COPY_EXECUTE_APP_ACK, RESERVED_REQUEST_2003, RESERVED_REQUEST_2010,
                             RESERVED_REQUEST_2011}) {
    Bytes request = {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8), 0x10, 0, 0, 0, 'x'};
    EXPECT_EQ(Exchange(port, request), Bytes{}) << std::hex << code;
  }
  EXPECT_EQ(logText(Log::Client), "");
  EXPECT_EQ(logText(Log::Error), "");
}

// An unknown code and a lone byte both get an empty reply, and each leaves its own error line
// naming the peer.
TEST_F(DispatcherTest, UnknownCodesAndShortRequests) {
  EXPECT_EQ(Exchange(port, {0x99, 0x77}), Bytes{});
  EXPECT_NE(logText(Log::Error).find(":Invalid request:127.0.0.1:"), std::string::npos);
  EXPECT_EQ(Exchange(port, {0x18}), Bytes{});  // one byte, then the peer closes its side
  // The peer closed first: no system error to report.
  EXPECT_NE(logText(Log::Error).find(":Unable to read request:127.0.0.1:0:"), std::string::npos);
}

// Clearing the ready flag makes the version request block, and the reply is only expected after
// set(), so it is the flag that holds it back.
TEST_F(DispatcherTest, RequestsWaitForTheReadyFlag) {
  Ready().resetForTests();
  std::future<Bytes> reply = std::async(std::launch::async, [this] { return Exchange(port, {0x18, 0x10}); });
  // Held on the flag itself, not merely not answered yet.
  ASSERT_TRUE(testing::WaitUntil([] { return Ready().waiting() == 1; }));
  // The request is already read and logged while it waits: only the answer waits for the flag.
  EXPECT_NE(logText(Log::Client).find("GETVERSION request"), std::string::npos);
  EXPECT_EQ(reply.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(logText(Log::Server).find("Sent server version"), std::string::npos);
  Ready().set();
  EXPECT_EQ(reply.get(), (Bytes{0x00, 0x01}));
}

// Forty clients at once, each counted only when it gets exactly the version reply.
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
  // The accepted socket becomes the connection's, so whatever SendErrorCodeToClient writes reaches
  // the client end.
  conn.sock = Socket(::accept(listener.fd(), nullptr, nullptr));
  // The 4 it returns matches the four bytes the client then reads.
  EXPECT_EQ(SendErrorCodeToClient(conn, AUTHENTICATE, ERR_PASSWORD_MISMATCH), 4);
  std::uint8_t got[4];
  ASSERT_EQ(ReceiveData(client, got, 4, 1000), 4);
  EXPECT_EQ(Bytes(got, got + 4), (Bytes{0x24, 0x10, 0xFC, 0xFF}));
}

}  // namespace
}  // namespace ostrel::server
