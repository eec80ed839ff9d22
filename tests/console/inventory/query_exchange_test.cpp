// The query client against a fake server on loopback: what it sends, how it
// takes each kind of reply, and what it refuses to do.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "console/inventory/querymanager.h"
#include "protocol/codes.h"

namespace ostrel {
namespace {

// Kept in network byte order because it goes straight into sin_addr and is also what a Client's
// address callback returns; a Client given 0 instead has no server to connect to.
const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// Serves one connection per canned reply, in order: reads each request
// whole, answers with the reply's bytes and closes; with `hold`, the last
// connection is kept open without an answer until the server is destroyed.
class FakeServer {
 public:
  // The replies are answered in order, one connection each, so a test that runs two queries gets
  // replies[0] for the first and replies[1] for the second.
  explicit FakeServer(std::vector<Bytes> replies, bool hold = false) : replies_(std::move(replies)), hold_(hold) {
    listen_ = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Zero-initialised, so sin_port is 0 and the kernel picks a free port; LocalPort reads it back
    // once the socket is bound and listening.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = kLoopback;
    ::bind(listen_.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listen_.fd(), 4);
    port_ = LocalPort(listen_);
    // The thread starts only after port_ is set, and it owns requests_ until it is joined.
    thread_ = std::thread([this] {
      for (const Bytes& reply : replies_) serveOne(reply);
      if (hold_) serveOne(std::nullopt);
    });
  }
  // done_ must be set before join: it is what ends a held connection's wait and a poll loop still
  // waiting for a client that never came, which would otherwise keep join blocked for up to three
  // seconds or for ever.
  ~FakeServer() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }
  int connections() const { return connections_; }
  // The requests received so far (joins the server thread first).
  std::vector<Bytes> requests() {
    if (thread_.joinable()) thread_.join();
    return requests_;
  }

 private:
  // Waits for a client in 20 ms polls and gives up after 3000 ms or once done_ is set. It reads a
  // six-byte header: two code bytes, then a 32-bit little-endian body length. For example, 08 10
  // 6F 00 00 00 gives a body of 0x6F = 111 bytes. A request cut short is not recorded.
  void serveOne(const std::optional<Bytes>& reply) {
    pollfd p{listen_.fd(), POLLIN, 0};
    int waited = 0;
    while (::poll(&p, 1, 20) != 1)
      if (done_ || (waited += 20) > 3000) return;
    // The connection is counted as soon as it is accepted, before anything is read, so
    // connections() also counts clients that sent nothing.
    Socket conn(::accept4(listen_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    ++connections_;
    std::uint8_t head[6];
    if (ReceiveData(conn, head, 6, 3000) != 6) return;
    Bytes request(head, head + 6);
    // head[5] is widened to size_t before the shift because uint8_t promotes to int, and a top
    // byte of 0x80 or more shifted left by 24 would not fit in int.
    std::size_t length = head[2] | (head[3] << 8) | (head[4] << 16) | (std::size_t{head[5]} << 24);
    Bytes body(length);
    if (ReceiveData(conn, body.data(), length, 3000) != static_cast<long>(length)) return;
    request.insert(request.end(), body.begin(), body.end());
    requests_.push_back(std::move(request));
    // An empty reply sends nothing, and the client sees the connection close at once. With no
    // reply at all (hold), the loop below keeps the connection open and silent until the
    // destructor sets done_.
    if (reply) SendAll(conn, reply->data(), reply->size());
    while (!reply && !done_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  Socket listen_;
  std::uint16_t port_ = 0;
  std::vector<Bytes> replies_;
  bool hold_;
  // Both are atomic because the test thread reads them while the server thread may still be
  // running; requests_ is only read after the join.
  std::atomic<bool> done_{false};
  std::atomic<int> connections_{0};
  std::vector<Bytes> requests_;
  std::thread thread_;
};

// Collects refusals and error-log lines so that tests can compare them instead of showing them.
class Recorder : public QueryReporter {
 public:
  void ShowRefusal(const std::string& text) override { refusals.push_back(text); }
  void WriteErrorLog(const std::string& text, int) override { log.push_back(text); }
  std::vector<std::string> refusals, log;
};

// Stands in for the sheet's pages. Text set in the map wins; 38 and 39 return nullopt because no
// page has a field for them; 19 and 20 give "0" and everything else gives "*", the same values
// ResetQueryPages gives.
class Fields : public QueryPageFields {
 public:
  std::map<int, std::string> text;
  std::optional<std::string> FieldText(int n) const override {
    auto it = text.find(n);
    if (it != text.end()) return it->second;
    if (n == 38 || n == 39) return std::nullopt;
    return (n == 19 || n == 20) ? "0" : "*";
  }
};

// reporter is declared before manager, so it is already constructed when manager's constructor
// receives it. The 500 in the settings is the half-second time-out the silent-server test relies
// on.
struct Client {
  explicit Client(std::uint16_t port, std::uint32_t addr = kLoopback)
      : manager([addr] { return addr; }, reporter, {port, 2000, 500}) {}
  Recorder reporter;
  CQueryManager manager;
};

// With default criteria the record is 111 bytes. The header is code 08 10 followed by 6F 00 00 00,
// which is 111 in little-endian.
TEST(QueryExchange, RequestIsCodeLengthAndRecord) {
  FakeServer server({{0x09, 0x10, 0x00, 0x00}});
  Client client(server.port());
  ASSERT_TRUE(client.manager.RunQuery());
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), 6u + 111u);
  EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 6), (Bytes{0x08, 0x10, 0x6F, 0x00, 0x00, 0x00}));
}

// Each case first runs a good query that yields "old", then runs the case's reply on a second
// connection. A reply is a two-byte code, a two-byte little-endian length and the text. A failed
// exchange leaves "old" in place, while a 10 10 reply counts as success with an empty result.
TEST(QueryExchange, Replies) {
  struct Case {
    const char* what;
    Bytes reply;
    bool ok;
    std::string result;  // "old" is the result of the query before, kept on failure
    const char* logLine;
  };
  const Case cases[] = {
      {"names", {0x09, 0x10, 0x07, 0x00, 'p', 'c', '1', ';', 'p', 'c', '2'}, true, "pc1;pc2", nullptr},
      {"empty result", {0x09, 0x10, 0x00, 0x00}, true, "", nullptr},
      {"query failed", {0x10, 0x10}, true, "", nullptr},
      {"wrong code", {0x08, 0x20, 0x00, 0x00}, false, "old", kQueryBadReply},
      {"cut names", {0x09, 0x10, 0x0A, 0x00, 'p', 'c', '1'}, false, "old", kQueryReceiveFailed},
      {"cut length", {0x09, 0x10, 0x05}, false, "old", kQueryReceiveFailed},
      {"cut code", {0x09}, false, "old", kQueryReceiveFailed},
      {"closed at once", {}, false, "old", kQueryReceiveFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // "cut names" announces 0x0A = 10 bytes but sends 3, so the receive runs out and fails rather
    // than taking a short result.
    FakeServer server({{0x09, 0x10, 0x03, 0x00, 'o', 'l', 'd'}, c.reply});
    Client client(server.port());
    ASSERT_TRUE(client.manager.RunQuery());
    ASSERT_EQ(client.manager.GetResult(), "old");
    EXPECT_EQ(client.manager.RunQuery(), c.ok);
    EXPECT_EQ(client.manager.GetResult(), c.result);
    // Only the failing cases log, and each logs exactly one line.
    if (c.logLine) {
      EXPECT_EQ(client.reporter.log, std::vector<std::string>{c.logLine});
      EXPECT_EQ(client.manager.LastFailure(), CQueryManager::Failure::Exchange);
    } else {
      EXPECT_TRUE(client.reporter.log.empty());
    }
  }
}

// With no canned replies and hold set, the server accepts the connection and reads the request but
// never answers. Only the client's receive time-out can end the query; the destructor then
// releases the held connection.
TEST(QueryExchange, SilentServerTimesOut) {
  FakeServer server({}, /*hold=*/true);
  Client client(server.port());
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.manager.RunQuery());
  // The server would hold the query for ever: only the half-second time-out
  // ends it, however late a busy machine wakes it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(client.reporter.log, std::vector<std::string>{kQueryReceiveFailed});
}

// With address 0 the manager fails before connecting at all, which is why connections stays 0. The
// destructor's done_ ends the server's 3 s wait early.
TEST(QueryExchange, NoServerKnownConnectsNowhere) {
  FakeServer server({{0x10, 0x10}});
  Client client(server.port(), /*addr=*/0);
  EXPECT_FALSE(client.manager.RunQuery());
  EXPECT_EQ(client.reporter.log, std::vector<std::string>{kQueryConnectFailed});
  EXPECT_EQ(client.manager.LastFailure(), CQueryManager::Failure::Exchange);
  EXPECT_EQ(server.connections(), 0);
}

// The server is destroyed inside the block, so its port is left with no listener and the connect
// is refused.
TEST(QueryExchange, NothingListensIsAConnectFailure) {
  std::uint16_t port;
  {
    FakeServer closed({});
    port = closed.port();
  }
  Client client(port);
  EXPECT_FALSE(client.manager.RunQuery());
  EXPECT_EQ(client.reporter.log, std::vector<std::string>{kQueryConnectFailed});
}

// The default record is 111 bytes, and criterion 1's "*" is one of them. Replacing it with 65535 −
// 110 = 65425 bytes gives 111 − 1 + 65425 = 65535, the most a record may be, so the length in the
// header is FF FF 00 00.
TEST(QueryExchange, LargestRecordIsSentAndOneMoreIsNot) {
  FakeServer server({{0x10, 0x10}});
  Client client(server.port());
  client.manager.GetCriteria().c(1) = std::string(65535 - 110, 'x');
  ASSERT_TRUE(client.manager.RunQuery());
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 6), (Bytes{0x08, 0x10, 0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(sent[0].size(), 6u + 65535u);

  FakeServer second({{0x10, 0x10}});
  Client tooBig(second.port());
  // One byte more makes 65536, which is refused as an encoding failure before any connection, with
  // nothing logged.
  tooBig.manager.GetCriteria().c(1) = std::string(65535 - 110 + 1, 'x');
  EXPECT_FALSE(tooBig.manager.RunQuery());
  EXPECT_EQ(tooBig.manager.LastFailure(), CQueryManager::Failure::Encoding);
  EXPECT_TRUE(tooBig.reporter.log.empty());
  EXPECT_EQ(second.connections(), 0);
}

// The text is taken from the fields when the query runs: trimmed, then converted from UTF-8 to the
// wire's single-byte code page.
TEST(QueryExchange, FieldsAreTakenInTheWireCodePage) {
  FakeServer server({{0x10, 0x10}});
  Client client(server.port());
  Fields fields;
  fields.text[40] = "Caf\xc3\xa9 ";  // "Café ": é is 0xE9 in the wire's code page
  fields.text[18] = "2";
  client.manager.AttachPages(&fields);
  ASSERT_TRUE(client.manager.RunQuery());
  EXPECT_EQ(client.manager.GetCriteria().c(40), "Caf\xe9");
  // Days being "2" means hours and minutes travel, so the page's "0" is padded to two characters.
  EXPECT_EQ(client.manager.GetCriteria().c(19), " 0");
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  // The software list ends the record: a count of 1, because criteria 41 and 42 are "*" and are
  // left out, then one string of length 4.
  const Bytes tail = {0x01, 0x00, 0x04, 0x00, 'C', 'a', 'f', 0xE9};
  EXPECT_EQ(Bytes(sent[0].end() - 8, sent[0].end()), tail);
}

// Field 29 is the printer name, whose character the wire's code page cannot hold. The query is
// refused with a message naming that field.
TEST(QueryExchange, TextTheWireCannotHoldIsRefused) {
  FakeServer server({{0x10, 0x10}});
  Client client(server.port());
  Fields fields;
  fields.text[29] = "\xe6\x97\xa5";  // a CJK character
  fields.text[1] = "Pentium";
  client.manager.AttachPages(&fields);
  EXPECT_FALSE(client.manager.RunQuery());
  EXPECT_EQ(client.manager.LastFailure(), CQueryManager::Failure::Refused);
  ASSERT_EQ(client.reporter.refusals.size(), 1u);
  EXPECT_NE(client.reporter.refusals[0].find("Printer Name"), std::string::npos);
  // Nothing was taken, nothing sent.
  EXPECT_EQ(client.manager.GetCriteria().c(1), "*");
  EXPECT_EQ(server.connections(), 0);
}

}  // namespace
}  // namespace ostrel
