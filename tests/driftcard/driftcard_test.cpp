// Driftcard through its C interface, against a fake server on loopback: a UDP
// responder on an overridden poll port (the search broadcasts to
// 127.255.255.255, never further) and a TCP listener on 127.0.0.1 that keeps
// the bytes of every note posted to it.
#include "driftcard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "golden.h"
#include "loopback.h"
#include "platform/hostname.h"
#include "platform/socket.h"
#include "protocol/bytes.h"
#include "protocol/codes.h"

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;


Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

using testing::Addr;
using testing::BoundTo;
using testing::SendDatagramFrom;

// The fake server's two sockets, made once before any test: the library
// reads the ports and the broadcast address once per process.
class FakeServer : public ::testing::Environment {
 public:
  Socket udp;
  Socket listener;

  void SetUp() override {
    udp = OpenUdp(0, false);
    ASSERT_TRUE(udp);
    listener = BoundTo(SOCK_STREAM, "127.0.0.1");
    ASSERT_TRUE(listener);
    ASSERT_EQ(::listen(listener.fd(), 8), 0);
    ASSERT_EQ(::setenv("OSTREL_SERVER_POLL_PORT", std::to_string(LocalPort(udp)).c_str(), 1), 0);
    ASSERT_EQ(::setenv("OSTREL_SERVER_REQUEST_PORT", std::to_string(LocalPort(listener)).c_str(), 1), 0);
    ASSERT_EQ(::setenv("OSTREL_BROADCAST_ADDR", "127.255.255.255", 1), 0);
  }
  void TearDown() override {
    udp.close();
    listener.close();
  }
};

FakeServer* const server = static_cast<FakeServer*>(::testing::AddGlobalTestEnvironment(new FakeServer));

// ---- the search -------------------------------------------------------------

// Answers the searcher's polls as a test tells it, on its own thread.
class Responder {
 public:
  using Answer = std::function<void(int pollIndex, Endpoint searcher)>;

  explicit Responder(Answer answer) : answer_(std::move(answer)) {
    while (ReceiveCode(server->udp, 0).status != RecvStatus::TimedOut) {
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Responder() {
    wake_.signal();
    thread_.join();
  }
  std::vector<Clock::time_point> polls() {
    std::lock_guard lock(mutex_);
    return polls_;
  }

 private:
  void run() {
    for (;;) {
      Datagram d = ReceiveCode(server->udp, -1, &wake_);
      if (d.status == RecvStatus::Woken) return;
      if (d.status != RecvStatus::Code || d.code != API_POLL) continue;
      int index;
      {
        std::lock_guard lock(mutex_);
        index = static_cast<int>(polls_.size());
        polls_.push_back(Clock::now());
      }
      answer_(index, d.from);
    }
  }

  Answer answer_;
  WakeFd wake_;
  std::mutex mutex_;
  std::vector<Clock::time_point> polls_;
  std::thread thread_;
};

struct SearchResult {
  int result;
  std::uint32_t address;
  Clock::time_point started;
  Clock::duration took;
};

SearchResult Search() {
  // Never search with the real broadcast address from a test.
  const char* broadcast = std::getenv("OSTREL_BROADCAST_ADDR");
  if (!broadcast || std::string(broadcast) != "127.255.255.255") std::abort();
  std::uint32_t address = 0xDEADBEEF;
  auto start = Clock::now();
  int result = FindOstrelServer(&address);
  return {result, address, start, Clock::now() - start};
}

// What a search that polls once a second can have sent in the time it
// took: a busy machine may delay a reply past the next poll, never bring a
// poll forward.
std::size_t PollsWithin(Clock::duration took) { return 1 + static_cast<std::size_t>(took / 1s); }

// No poll came before its second: the n-th (from 0) not before n seconds
// after the search began, however late the ones before it came.
void ExpectPollsOneSecondApart(const std::vector<Clock::time_point>& polls, Clock::time_point started) {
  for (std::size_t n = 0; n < polls.size(); ++n) EXPECT_GE(polls[n] - started, n * 1s) << "poll " << n;
}

TEST(FindOstrelServer, FirstReplyEndsTheSearchWithItsSender) {
  Responder responder([](int, Endpoint searcher) {
    SendDatagramFrom("127.0.0.3", searcher, Hex("04 30"));
  });
  SearchResult r = Search();
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.address, Addr("127.0.0.3"));
  // The reply ends the search, long before it would give up, with no more
  // polls than the time it took allows.
  EXPECT_LT(r.took, 5500ms);
  EXPECT_GE(responder.polls().size(), 1u);
  EXPECT_LE(responder.polls().size(), PollsWithin(r.took));
}

TEST(FindOstrelServer, OtherDatagramsNeitherEndTheSearchNorBecomeTheResult) {
  Responder responder([](int poll, Endpoint searcher) {
    if (poll == 0) {
      SendDatagramFrom("127.0.0.2", searcher, Hex("01 30"));     // SERVER_REPLY
      SendDatagramFrom("127.0.0.2", searcher, Hex("04 30 00"));  // API_POLL_REPLY and a byte more
      SendDatagramFrom("127.0.0.2", searcher, Hex("04"));        // its first byte only
    } else if (poll == 1) {
      SendDatagramFrom("127.0.0.3", searcher, Hex("04 30"));
    }
  });
  SearchResult r = Search();
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.address, Addr("127.0.0.3"));
  EXPECT_GE(r.took, 1s);  // the reply came after the second poll
  EXPECT_LT(r.took, 5500ms);
  std::vector<Clock::time_point> polls = responder.polls();
  EXPECT_GE(polls.size(), 2u);
  EXPECT_LE(polls.size(), PollsWithin(r.took));
  ExpectPollsOneSecondApart(polls, r.started);
}

TEST(FindOstrelServer, NoServerGivesUpAfterElevenSecondsAndTenPolls) {
  Responder responder([](int, Endpoint) {});
  SearchResult r = Search();
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.address, 0u);
  // Eleven seconds; a busy machine only wakes it later, and a search that
  // did not give up would have waited far longer.
  EXPECT_GE(r.took, 11s);
  EXPECT_LT(r.took, 16s);
  std::vector<Clock::time_point> polls = responder.polls();
  EXPECT_EQ(polls.size(), 10u);
  ExpectPollsOneSecondApart(polls, r.started);
}

// ---- posting ----------------------------------------------------------------

// The bytes of one connection to the fake server; none when nobody connected.
std::optional<Bytes> Capture(int waitMs) {
  pollfd p{server->listener.fd(), POLLIN, 0};
  if (::poll(&p, 1, waitMs) != 1) return std::nullopt;
  Socket c(::accept(server->listener.fd(), nullptr, nullptr));
  if (!c) return std::nullopt;
  Bytes got;
  std::uint8_t buf[4096];
  for (;;) {
    pollfd q{c.fd(), POLLIN, 0};
    if (::poll(&q, 1, 5000) != 1) break;
    ssize_t n = ::recv(c.fd(), buf, sizeof buf, 0);
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

struct Posted {
  int result;
  std::optional<Bytes> bytes;
};

Posted Post(const char* text, std::uint32_t length, int asIs, const NoteRequest* request,
            std::uint32_t address = Addr("127.0.0.1")) {
  auto sending = std::async(std::launch::async, [=] { return SendOstrelNote(address, text, length, asIs, request); });
  std::optional<Bytes> bytes = Capture(300);
  return {sending.get(), bytes};
}

// The sender name a header carries: this machine's name in lower case.
std::string LowerHostName() {
  std::string name = ComputerName();
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

Bytes U16(std::size_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

Bytes U32(std::size_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// The RTF frame around an already escaped text.
std::string Framed(std::string_view inner) {
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fprq12\\fcharset0 Times New Roman;}}\n"
         "{\\colortbl ;\\red0\\green0\\blue0;}\n"
         "\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20 " +
         std::string(inner) + "\\par\n}";
}

// The data buffer of a captured API_MESSAGE (after the head, header and
// control buffer, before the trailing 0), with D checked against it.
std::string BodyOf(const Bytes& m) {
  if (m.size() < 22) return "<short>";
  auto at = [&](std::size_t pos) {
    return static_cast<std::size_t>(m[pos] | m[pos + 1] << 8 | m[pos + 2] << 16 | m[pos + 3] << 24);
  };
  std::size_t h = at(6), c = at(10), d = at(14);
  if (18 + h + c + d + 4 != m.size()) return "<lengths do not add up>";
  return std::string(m.begin() + 18 + h + c, m.begin() + 18 + h + c + d);
}

const NoteRequest kRequest = {"T", "pc2;", "", nullptr, 0x0000FF, 0x00FFFF, 0x123456, 0x102, 7, 0};

TEST(SendOstrelNote, PlainTextGoesOutAsTheWholeApiMessage) {
  Posted p = Post("a\nb", 999, 0, &kRequest);
  ASSERT_EQ(p.result, 0);
  ASSERT_TRUE(p.bytes);

  const std::string sender = LowerHostName();
  const Bytes header = Cat({Hex("03 00"), U16(sender.size()), B(sender),
                            Hex("04 00 70 63 32 3b"  // to "pc2;"
                                "00 00 00 00"        // cc, bcc
                                "00 00 00 00 00 00 00 00")});
  const Bytes control = Hex(
      "00 00 00 00"                                      // Id 0, no sender
      "00 00 00 00 00 00 00 00 c8 00 00 00 c8 00 00 00"  // 0, 0, 200, 200
      "ff ff 00 00"                                      // client colour
      "ff 00 00 00"                                      // frame colour
      "56 34 12 00"                                      // title-text colour
      "01 00 00 02"                                      // shown, reserved, priority low byte
      "01 00 54 01 00"                                   // title "T", on top as 1, no date
      "00 03 00 00 00 00 00 00"                          // version, received lists
      "00 00 00 00"                                      // flags
      "04 00 70 63 32 3b 00 00 00 00"                    // sent to "pc2;", cc, bcc
      "00 00 00 00 00 00");                              // failed lists
  const Bytes body = B(
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fprq12\\fcharset0 Times New Roman;}}\n"
      "{\\colortbl ;\\red0\\green0\\blue0;}\n"
      "\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20 a\\par\nb\\par\n"
      "}");
  const Bytes want = Cat({Hex("21 10"           // API_MESSAGE
                              "00 00 00 00"),   // message ID
                          U32(18 + sender.size() + 4),
                          Hex("45 00 00 00"     // C = 69
                              "ae 00 00 00"),   // D = 174
                          header, control, body, Hex("00 00 00 00")});
  EXPECT_EQ(control.size(), 69u);
  EXPECT_EQ(body.size(), 174u);
  EXPECT_EQ(*p.bytes, want);
}

TEST(SendOstrelNote, PlainTextCannotInjectRtf) {
  Posted p = Post("x{\\b y}\\z\xe9\xff\r", 0, 0, &kRequest);
  ASSERT_EQ(p.result, 0);
  ASSERT_TRUE(p.bytes);
  EXPECT_EQ(BodyOf(*p.bytes), Framed("x\\{\\\\b y\\}\\\\z\\'e9\\'ff\r"));
}

TEST(SendOstrelNote, AsIsSendsExactlyTheCallersBytes) {
  const char text[] = "{\\rtf1 \xe9}\0tail";
  Posted p = Post(text, 10, 1, &kRequest);
  ASSERT_EQ(p.result, 0);
  ASSERT_TRUE(p.bytes);
  EXPECT_EQ(BodyOf(*p.bytes), std::string("{\\rtf1 \xe9}\0t", 10));
}

TEST(SendOstrelNote, AsIsEmptyBodyIsStillHandedOver) {
  Posted p = Post("", 0, 1, &kRequest);
  ASSERT_EQ(p.result, 0);
  ASSERT_TRUE(p.bytes);
  EXPECT_EQ(BodyOf(*p.bytes), "");
}

// The body's length is 32-bit: a body past 65535 bytes goes whole.
TEST(SendOstrelNote, LongBodyIsSentWhole) {
  std::string text(200000, 'q');
  Posted p = Post(text.c_str(), static_cast<std::uint32_t>(text.size()), 1, &kRequest);
  ASSERT_EQ(p.result, 0);
  ASSERT_TRUE(p.bytes);
  EXPECT_EQ(BodyOf(*p.bytes), text);
}

TEST(SendOstrelNote, NullTextsInTheRequestAreSentEmpty) {
  const NoteRequest empty = {nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0};
  Posted p = Post("x", 0, 0, &empty);
  ASSERT_EQ(p.result, 0);
  ASSERT_TRUE(p.bytes);
  const std::string sender = LowerHostName();
  const Bytes& m = *p.bytes;
  ASSERT_GT(m.size(), 18 + sender.size() + 18 + 64);
  EXPECT_EQ(Bytes(m.begin() + 6, m.begin() + 14), Cat({U32(18 + sender.size()), Hex("40 00 00 00")}));
  // After the sender: four empty lists' worth of zeros, then the record,
  // whose title (after 38 fixed bytes) is empty too.
  std::size_t headerRest = 18 + 4 + sender.size();
  EXPECT_EQ(Bytes(m.begin() + headerRest, m.begin() + headerRest + 14), Bytes(14, 0));
  std::size_t title = 18 + 18 + sender.size() + 38;
  EXPECT_EQ(Bytes(m.begin() + title, m.begin() + title + 2), Hex("00 00"));
}

TEST(SendOstrelNote, RefusalsSendNothing) {
  const std::string longText(65536, 'n');
  NoteRequest longTitle = kRequest;
  longTitle.title = longText.c_str();
  NoteRequest longTo = kRequest;
  longTo.to = longText.c_str();
  NoteRequest longBcc = kRequest;
  longBcc.bcc = longText.c_str();
  struct Case {
    const char* name;
    const char* text;
    const NoteRequest* request;
    std::uint32_t address;
    int result;
  };
  const Case cases[] = {
      {"null text", nullptr, &kRequest, Addr("127.0.0.1"), -3},
      {"null request", "x", nullptr, Addr("127.0.0.1"), -3},
      {"title past 65535 bytes", "x", &longTitle, Addr("127.0.0.1"), -3},
      {"to list past 65535 bytes", "x", &longTo, Addr("127.0.0.1"), -3},
      {"bcc list past 65535 bytes", "x", &longBcc, Addr("127.0.0.1"), -3},
      {"server address 0", "x", &kRequest, 0, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Posted p = Post(c.text, 1, 0, c.request, c.address);
    EXPECT_EQ(p.result, c.result);
    EXPECT_FALSE(p.bytes);
  }
}

TEST(SendOstrelNote, UnreachableServerIsAConnectionFailure) {
  // The fake server listens on 127.0.0.1 only.
  EXPECT_EQ(SendOstrelNote(Addr("127.0.0.2"), "x", 0, 0, &kRequest), -4);
}

}  // namespace
}  // namespace ostrel
