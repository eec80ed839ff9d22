// The server link, the poll answers and the command port on loopback: a fake
// server's UDP socket on an overridden server poll port (the link broadcasts
// to 127.255.255.255, never further) and its request listener on 127.0.0.1.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "console/core/backup.h"
#include "console/core/link/commandlistener.h"
#include "console/core/link/commandreader.h"
#include "console/core/errorlog.h"
#include "console/core/link/pollanswer.h"
#include "console/core/link/serverlink.h"
#include "console/core/startdir.h"
#include "forwardednote.h"
#include "golden.h"
#include "linkrecorder.h"
#include "loopback.h"
#include "startdir_fixture.h"
#include "platform/netsettings.h"
#include "protocol/codes.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using testing::AcceptAll;
using testing::Addr;
using testing::LinkRecorder;
using testing::Parts;
using testing::SendDatagramFrom;

std::uint16_t FreePort(int type) {
  Socket s = testing::BoundTo(type, "0.0.0.0");
  return s ? LocalPort(s) : 0;
}

// The fake server's sockets and the console's ports, fixed once before any
// test: the network settings are read once per process.
class FakeServer : public ::testing::Environment {
 public:
  Socket udp;       // the server poll port, any address (it takes broadcasts)
  Socket listener;  // the server request port on 127.0.0.1

  void SetUp() override {
    udp = OpenUdp(0, false);
    listener = testing::ListenOn("127.0.0.1");
    ASSERT_TRUE(udp && listener);
    ::setenv("OSTREL_SERVER_POLL_PORT", std::to_string(LocalPort(udp)).c_str(), 1);
    ::setenv("OSTREL_SERVER_REQUEST_PORT", std::to_string(LocalPort(listener)).c_str(), 1);
    ::setenv("OSTREL_CLIENT_POLL_PORT", std::to_string(FreePort(SOCK_DGRAM)).c_str(), 1);
    ::setenv("OSTREL_CLIENT_COMMAND_PORT", std::to_string(FreePort(SOCK_STREAM)).c_str(), 1);
    ::setenv("OSTREL_BROADCAST_ADDR", "127.255.255.255", 1);
  }
};
FakeServer* const server = static_cast<FakeServer*>(::testing::AddGlobalTestEnvironment(new FakeServer));

// Every test has a start directory of its own, and so an error log of its own.
class LinkFilesTest : public testing::StartDirTest {
 protected:
  std::string ErrorLog() { return Text(kErrorLogFile); }
  void ClearErrorLog() { ::unlink(StartPath(kErrorLogFile).c_str()); }
};

// The codes that reached the fake server's poll port within the time.
std::vector<std::uint16_t> CodesHeard(int ms) {
  std::vector<std::uint16_t> codes;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) return codes;
    Datagram d = ReceiveCode(server->udp, left);
    if (d.status == RecvStatus::Code) codes.push_back(d.code);
  }
}

Endpoint ConsolePollPort() { return {Addr("127.0.0.1"), Net().clientPollPort}; }

// ---- uploads ------------------------------------------------------------------

TEST_F(LinkFilesTest, PollAnswerUploadsTheStateOrTheReportAndNothingElse) {
  const Endpoint to{Addr("127.0.0.1"), 0};
  ReportSource report = [](std::uint32_t) { return Hex("02 00 aa bb cc"); };
  ASSERT_TRUE(AnswerServerPoll(GETSYSSTATE, to, report, {}));
  EXPECT_EQ(AcceptAll(server->listener, 2000), Hex("03 10 04 10"));
  ASSERT_TRUE(AnswerServerPoll(GETSYSINFO, to, report, {}));
  EXPECT_EQ(AcceptAll(server->listener, 2000), Hex("02 10 02 00 aa bb cc"));
}

TEST_F(LinkFilesTest, PollAnswerToARefusedConnectionIsLogged) {
  ClearErrorLog();
  std::uint16_t closed = FreePort(SOCK_STREAM);
  EXPECT_FALSE(AnswerServerPoll(GETSYSSTATE, {Addr("127.0.0.1"), closed}, BuildLocalReport, {}));
  EXPECT_EQ(ErrorLog().rfind("Socket Error! Unable to Connect!, Code = ", 0), 0u) << ErrorLog();
}

// ---- the link thread ------------------------------------------------------------

class LinkTest : public LinkFilesTest {
 protected:
  void SetUp() override {
    StartDirTest::SetUp();
    CodesHeard(0);
    link.start();
    ASSERT_EQ(CodesHeard(1000), std::vector<std::uint16_t>{CLIENT_POLL});
  }
  void announce(std::uint16_t code, const char* from = "127.0.0.1") {
    SendDatagramFrom(from, ConsolePollPort(), {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8)});
  }
  bool connectedTo(const char* addr) {
    return events.waitFor([&] { return !events.looks.empty() && events.looks.back() == TrayLook{true, Addr(addr)}; });
  }

  LinkRecorder events;
  ServerAddress address;
  PollAnswerer answerer{[](std::uint32_t) { return Hex("02 00 01 02"); }};
  CServerLink link{address, events, answerer};
};

// Each case sends some polls that must go unanswered, then one from the
// server that must be answered: exactly one upload may arrive.
TEST_F(LinkTest, PollsAreAnsweredOnlyFromTheServerWhileConnected) {
  announce(GETSYSINFO);  // not connected yet
  announce(GETSYSSTATE);
  SendDatagramFrom("127.0.0.1", ConsolePollPort(), {});
  SendDatagramFrom("127.0.0.1", ConsolePollPort(), Hex("02"));
  announce(SERVER_UP);
  ASSERT_TRUE(connectedTo("127.0.0.1"));
  EXPECT_EQ(address.addr(), Addr("127.0.0.1"));
  EXPECT_TRUE(address.connected());
  announce(GETSYSINFO, "127.0.0.2");
  announce(GETSYSSTATE, "127.0.0.2");
  announce(GETSYSSTATE);
  EXPECT_EQ(AcceptAll(server->listener, 3000), Hex("03 10 04 10"));
  announce(GETSYSINFO);
  EXPECT_EQ(AcceptAll(server->listener, 3000), Hex("02 10 02 00 01 02"));
  EXPECT_FALSE(AcceptAll(server->listener, 500)) << "an ignored poll was answered late";
}

TEST_F(LinkTest, ServerDownPollsAgainAndAnotherServerIsFollowed) {
  announce(SERVER_REPLY);
  ASSERT_TRUE(connectedTo("127.0.0.1"));
  announce(SERVER_DOWN);
  ASSERT_TRUE(events.waitFor([&] { return events.looks.back() == TrayLook{}; }));
  EXPECT_FALSE(address.connected());
  ClearErrorLog();
  announce(SERVER_UP, "127.0.0.2");
  ASSERT_TRUE(connectedTo("127.0.0.2"));
  EXPECT_EQ(address.addr(), Addr("127.0.0.2"));
  EXPECT_TRUE(events.waitFor([&] { return events.forgotten == 1; }));
  EXPECT_NE(ErrorLog().find("Server address changed to 127.0.0.2, Code = 0\n"), std::string::npos) << ErrorLog();
}

TEST_F(LinkTest, BroadcastsClientDownOnItsSocket) {
  link.BroadcastPollCode(CLIENT_DOWN);
  EXPECT_EQ(CodesHeard(500), std::vector<std::uint16_t>{CLIENT_DOWN});
  link.stop();
  link.BroadcastPollCode(CLIENT_DOWN);  // no socket any more: nothing
  EXPECT_TRUE(CodesHeard(300).empty());
}

TEST_F(LinkFilesTest, ALinkPortThatIsTakenIsLoggedAndStopsOnlyTheLink) {
  ClearErrorLog();
  Socket taken = OpenUdp(0, false);
  LinkRecorder events;
  ServerAddress address;
  PollAnswerer answerer;
  CServerLink link(address, events, answerer);
  link.start(LocalPort(taken));
  link.stop();
  EXPECT_NE(ErrorLog().find("Socket Error! Unable to bind!, Code = 98\n"), std::string::npos) << ErrorLog();
  EXPECT_TRUE(events.looks.empty());
}

// ---- the command port -----------------------------------------------------------

// How the console ends a connection: in order is what the server takes for
// "taken".
using End = testing::PeerEnd;
using testing::EndWithin;

// As the server relays a note: the command whole, then the end of sending,
// then a wait for the console's close.
Socket Deliver(std::uint16_t port, const Bytes& command) {
  Socket s = testing::ConnectFrom("127.0.0.1", port);
  if (s && SendAll(s, command.data(), command.size())) ::shutdown(s.fd(), SHUT_WR);
  return s;
}

// MESSAGE with H, C, D = 0, 0, 3.
const Bytes kSmallNote = Hex("05 10  2a 00 00 00  00 00 00 00  00 00 00 00  03 00 00 00  44 44 44");

class CommandTest : public LinkFilesTest {
 protected:
  void SetUp() override {
    StartDirTest::SetUp();
    address.set(Addr("127.0.0.1"), true);
    ASSERT_TRUE(listener.start());
    ClearErrorLog();
  }
  // Sends the bytes from the address (then ends sending, unless told not to)
  // and waits for the console to close: in order once it took the command,
  // with a reset when it did not.
  void send(const Bytes& bytes, const char* from = "127.0.0.1", bool endSending = true) {
    Socket s = testing::BoundTo(SOCK_STREAM, from);
    ASSERT_TRUE(s);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = Addr("127.0.0.1");
    sa.sin_port = htons(listener.port());
    ASSERT_EQ(::connect(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    SendAll(s, bytes.data(), bytes.size());
    if (endSending) ::shutdown(s.fd(), SHUT_WR);
    SetIoTimeouts(s, 5000);
    std::uint8_t b;
    // The console closes once it has what it wants; waiting longer than its
    // drain shows a connection it forgot.
    auto start = std::chrono::steady_clock::now();
    reset = ::recv(s.fd(), &b, 1, 0) < 0 && errno == ECONNRESET;
    closedAfter = std::chrono::steady_clock::now() - start;
  }

  LinkRecorder events;
  ServerAddress address;
  // A quiet server is dropped after three seconds: long enough that a
  // connection closed at once is never mistaken for one dropped as idle,
  // however busy the machine.
  CommandLimits limits = [] {
    CommandLimits l = CommandLimits::Defaults();
    l.caps.maxNoteBody = 1000;
    l.pace.idleMs = 3000;
    return l;
  }();
  CommandListener listener{address, events, limits};
  std::chrono::steady_clock::duration closedAfter{};
  bool reset = false;
};

TEST_F(CommandTest, EachCommandIsHandedOverWhole) {
  // MESSAGE with H, C, D = 3, 5, 7: its ID and exactly its three buffers.
  Bytes note = Hex("2a 00 00 00  03 00 00 00  05 00 00 00  07 00 00 00  48 48 48  43 43 43 43 43  44 44 44 44 44 44 44");
  send(Cat({Hex("05 10"), note}));
  ASSERT_TRUE(events.waitFor([&] { return events.notes.size() == 1; }));
  EXPECT_EQ(events.read([&] { return Parts(events.notes[0]); }),
            std::make_tuple(0x2au, Hex("48 48 48"), Hex("43 43 43 43 43"), Hex("44 44 44 44 44 44 44")));
  EXPECT_FALSE(reset) << "a command taken is closed in order";

  send(Hex("11 10 00 00 00 00"));
  ASSERT_TRUE(events.waitFor([&] { return events.receipts.size() == 1; }));
  EXPECT_TRUE(events.read([&] { return events.receipts[0].empty(); }));
  EXPECT_FALSE(reset);

  send(Hex("12 10 03 00 00 00 01 02 03"));
  ASSERT_TRUE(events.waitFor([&] { return events.jobs.size() == 1; }));
  EXPECT_FALSE(reset);
  EXPECT_EQ(events.read([&] { return events.jobs[0]; }), Hex("01 02 03"));
  EXPECT_EQ(events.read([&] { return events.jobSenders[0]; }), Addr("127.0.0.1"));  // for the job's own checks
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(CommandTest, FailuresChangeNothingButTheLog) {
  struct Case {
    const char* name;
    Bytes sent;
    const char* logged;  // nullptr: nothing
  };
  const Case cases[] = {
      {"closed before the code", Hex("05"), "Socket Error! Unable to Receive, Message Socket!, Code = 0\n"},
      {"unknown code", Hex("99 99 01 02"), nullptr},
      {"note fields cut", Hex("05 10 01 00 00 00 03 00"), "Socket Error! Unable to Receive, Message Socket!, Code = 0\n"},
      {"note body cut", Hex("05 10 01 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 aa"),
       "Socket Error! Unable to Receive, Message Socket!, Code = 0\n"},
      // Past a cap nothing is allocated and the connection ends at once.
      {"note body over its cap", Hex("05 10 01 00 00 00 00 00 00 00 00 00 00 00 e9 03 00 00"), nullptr},
      {"note header over its cap", Hex("05 10 01 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00"), nullptr},
      {"receipt count cut", Hex("11 10 01 00"), "Socket Error! Unable to Receive ACK Message Socket!, Code = 0\n"},
      {"receipt over its cap", Hex("11 10 ff ff ff ff"), "Unable to Allocate ACK Message Socket!, Code = 12\n"},
      {"receipt cut", Hex("11 10 04 00 00 00 01 02"), "Socket Error! Unable to Receive ACK, Message Socket!, Code = 0\n"},
      {"job count cut", Hex("12 10"), "Socket Error! Unable to Receive Remote Install Message Socket!, Code = 0\n"},
      {"job over its cap", Hex("12 10 00 00 01 00"), "Unable to Allocate Remote Install Message Socket!, Code = 12\n"},
      {"job cut", Hex("12 10 02 00 00 00 01"), "Socket Error! Unable to Receive Remote Install, Message Socket!, Code = 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearErrorLog();
    send(c.sent);
    EXPECT_LT(closedAfter, 1500ms);
    EXPECT_TRUE(reset) << "a command not taken is closed with a reset, for the server to see";
    EXPECT_TRUE(events.waitFor([&] { return ErrorLog() == (c.logged ? c.logged : ""); }, 2000)) << ErrorLog();
  }
  EXPECT_EQ(events.total(), 0u);
}

TEST_F(CommandTest, AQuietServerIsDroppedAfterTheIdleTime) {
  send(Hex("05 10"), "127.0.0.1", false);
  EXPECT_GE(closedAfter, 2900ms);
  EXPECT_TRUE(events.waitFor([&] { return ErrorLog() == "Socket Error! Unable to Receive, Message Socket!, Code = 110\n"; }));
}

TEST_F(CommandTest, OnlyTheServerMaySendCommands) {
  send(Cat({Hex("11 10 00 00 00 00")}), "127.0.0.2");
  send(Hex("01 50"), "127.0.0.2");
  EXPECT_FALSE(events.waitFor([&] { return events.receipts.size() + events.backups > 0; }, 500));
  EXPECT_EQ(ErrorLog(), "");
}

// The server is told "taken" by the orderly close, which comes only once
// the ticket of a note or of a delivery report says it is kept; otherwise
// the close is a reset.
TEST_F(CommandTest, ANoteIsTakenOnlyOnceItIsKept) {
  events.holdTickets = true;
  const struct {
    const char* name;
    Bytes command;
  } kinds[] = {
      {"note", kSmallNote},
      {"delivery report", Hex("11 10  0a 00 00 00  2a 00 00 00  04 00 70 63 39 3b")},
  };
  const struct {
    const char* name;
    std::function<void(NoteTicket&)> answer;
    End end;
  } cases[] = {
      {"kept", [](NoteTicket& t) { t.Kept(); }, End::InOrder},
      {"not kept", [](NoteTicket& t) { t.NotKept(); }, End::Reset},
      {"dropped unanswered", [](NoteTicket& t) { t = NoteTicket(); }, End::Reset},
      {"answered twice", [](NoteTicket& t) { t.NotKept(), t.Kept(); }, End::Reset},
  };
  std::size_t n = 0;
  for (const auto& kind : kinds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
      Socket s = Deliver(listener.port(), kind.command);
      ASSERT_TRUE(events.waitFor([&] { return events.tickets.size() == n + 1; }));
      EXPECT_EQ(EndWithin(s, 300), End::Open) << "handed over, not kept yet";
      EXPECT_EQ(listener.load().keeping, 1u);
      events.read([&] { return c.answer(events.tickets[n]), 0; });
      EXPECT_EQ(EndWithin(s, 5000), c.end);
      ++n;
    }
  }
  EXPECT_EQ(events.read([&] { return events.notes.size() * 10 + events.receipts.size(); }), 44u);
  for (int i = 0; i < 500 && (listener.load().keeping > 0 || listener.load().open > 0); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(listener.load().keeping + listener.load().open, 0u);
  EXPECT_EQ(ErrorLog(), "");
}

// A note taken in but not kept when the console ends is refused, and one
// kept as it ends closes in order.
TEST_F(CommandTest, AtTheEndANoteIsClosedAsItsTicketSays) {
  events.holdTickets = true;
  Socket kept = Deliver(listener.port(), kSmallNote);
  Socket unkept = Deliver(listener.port(), kSmallNote);
  ASSERT_TRUE(events.waitFor([&] { return events.tickets.size() == 2; }));
  listener.stop([&] { events.read([&] { return events.tickets[0].Kept(), 0; }); });
  EXPECT_EQ(EndWithin(kept, 5000), End::InOrder);
  EXPECT_EQ(EndWithin(unkept, 5000), End::Reset);
}

// Refused at once, before a byte is read: the console closes with a reset
// where it would otherwise wait for the command.
TEST_F(LinkFilesTest, NoHostMaySendCommandsBeforeAServerIsKnown) {
  LinkRecorder events;
  ServerAddress none;
  CommandListener listener(none, events);
  ASSERT_TRUE(listener.start());
  for (const char* from : {"127.0.0.1", "127.0.0.2"}) {
    SCOPED_TRACE(from);
    Socket s = testing::ConnectFrom(from, listener.port());
    ASSERT_TRUE(s);
    EXPECT_EQ(EndWithin(s, 5000), End::Reset);
  }
  EXPECT_EQ(events.total(), 0u);
}

TEST_F(CommandTest, StartBackupLeavesTheFlagFile) {
  ::unlink(StartPath(kBackupFlagFile).c_str());
  send(Hex("01 50"));
  ASSERT_TRUE(events.waitFor([&] { return events.backups == 1; }));
  EXPECT_EQ(Text(kBackupFlagFile), std::string(4, '\0'));
  struct stat st {};
  ASSERT_EQ(::stat(StartPath(kBackupFlagFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CommandReader, ACommandSplitAnywhereArrivesWholeAndHoldsOnlyWhatCame) {
  const CommandCaps caps = CommandLimits::Defaults().caps;
  const Bytes note = Hex("05 10  2a 00 00 00  03 00 00 00  05 00 00 00  07 00 00 00  48 48 48  43 43 43 43 43  44 44 44 44 44 44 44");
  for (std::size_t split = 0; split <= note.size(); ++split) {
    SCOPED_TRACE(split);
    CommandReader reader(caps);
    reader.Take(ByteView(note).first(split));
    EXPECT_EQ(reader.Due() == 0, split == note.size());
    reader.Take(ByteView(note).subspan(split));
    ASSERT_TRUE(reader.Whole());
    EXPECT_EQ(reader.kind(), CommandReader::Kind::Note);
    std::optional<ForwardedNote> got = reader.TakeNote();
    ASSERT_TRUE(got);
    EXPECT_EQ(Parts(*got),
              std::make_tuple(0x2au, Hex("48 48 48"), Hex("43 43 43 43 43"), Hex("44 44 44 44 44 44 44")));
  }
  // Empty buffers: whole with the fields.
  CommandReader empty(caps);
  empty.Take(Hex("05 10  2a 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"));
  ASSERT_TRUE(empty.Whole());
  EXPECT_EQ(Parts(empty.TakeNote().value()), std::make_tuple(0x2au, Bytes(), Bytes(), Bytes()));
  // A body of 64 MiB announced: what is kept follows what came.
  CommandReader big(caps);
  big.Take(Hex("05 10  01 00 00 00  00 00 00 00  00 00 00 00  00 00 00 04"));
  EXPECT_EQ(big.Due(), std::uint64_t{64} << 20);
  EXPECT_LE(big.Held(), 16u);
  const Bytes piece(100'000, 0x44);
  big.Take(piece);
  EXPECT_LE(big.Held(), 2 * (16 + piece.size()));
}

// The note fields of a MESSAGE whose body is `d` bytes, after the code.
Bytes NoteAnnouncing(std::uint32_t d) {
  Bytes b = Hex("05 10  01 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00");
  for (int i = 0; i < 4; ++i) b[14 + i] = static_cast<std::uint8_t>(d >> (8 * i));
  return b;
}

// Connections to the command port from a chosen address, left open.
class CommandBoundsTest : public LinkFilesTest {
 protected:
  void SetUp() override {
    StartDirTest::SetUp();
    address.set(Addr("127.0.0.1"), true);
  }
  // The listener writes its log into the folder until it stops.
  void TearDown() override {
    listener.reset();
    StartDirTest::TearDown();
  }
  void Start(CommandLimits limits) {
    listener = std::make_unique<CommandListener>(address, events, limits);
    ASSERT_TRUE(listener->start());
    ClearErrorLog();
  }
  Socket Connect(const char* from = "127.0.0.1") {
    Socket s = testing::BoundTo(SOCK_STREAM, from);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = Addr("127.0.0.1");
    sa.sin_port = htons(listener->port());
    EXPECT_EQ(::connect(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    return s;
  }
  // A connection that has sent a note's fields, announcing a body of that
  // many bytes, and then the first of them.
  Socket Announcing(std::uint32_t body, std::size_t sent = 0) {
    Socket s = Connect();
    const Bytes start = Cat({NoteAnnouncing(body), Bytes(sent, 0x44)});
    EXPECT_TRUE(SendAll(s, start.data(), start.size()));
    return s;
  }
  // Whether the console closed the connection within the time.
  static bool ClosedWithin(const Socket& s, int ms) {
    pollfd p{s.fd(), POLLIN, 0};
    std::uint8_t b;
    return ::poll(&p, 1, ms) == 1 && ::recv(s.fd(), &b, 1, MSG_DONTWAIT) <= 0;
  }
  bool LoadReaches(const std::function<bool(const CommandListener::Load&)>& done) {
    for (int i = 0; i < 500; ++i) {
      if (done(listener->load())) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  LinkRecorder events;
  ServerAddress address;
  std::unique_ptr<CommandListener> listener;
};

TEST_F(CommandBoundsTest, NotesAnnouncedAtTheCapTakeOnlyTheMemoryOfTheirBytes) {
  Start(CommandLimits::Defaults());
  std::vector<Socket> peers;
  const Bytes start = Cat({NoteAnnouncing(64u << 20), Bytes(1000, 0x44)});
  for (int i = 0; i < 16; ++i) {
    peers.push_back(Connect());
    ASSERT_TRUE(SendAll(peers.back(), start.data(), start.size()));
  }
  ASSERT_TRUE(LoadReaches([&](const auto& l) { return l.received == 16 * start.size(); }));
  EXPECT_EQ(listener->load().open, 16u);
  // A few KiB each, where the announcements alone would have taken 1 GiB.
  EXPECT_LE(listener->load().held, 16u * 8192);
}

TEST_F(CommandBoundsTest, APeerThatTricklesIsCutByTheMinimumRate) {
  CommandLimits limits = CommandLimits::Defaults();
  limits.pace = {.idleMs = 1000, .graceMs = 300, .minBytesPerSecond = 1000};
  Start(limits);
  // 400 bytes at one every 50 ms would take 20 s; none of the waits reaches
  // the idle time, but the rate allows the whole note about 0.7 s.
  Socket peer = Connect();
  const Bytes fields = NoteAnnouncing(400);
  ASSERT_TRUE(SendAll(peer, fields.data(), fields.size()));
  std::size_t sent = 0;
  while (sent < 400 && !ClosedWithin(peer, 50)) {
    std::uint8_t b = 0x44;
    if (::send(peer.fd(), &b, 1, MSG_NOSIGNAL) != 1) break;
    ++sent;
  }
  EXPECT_LT(sent, 100u);
  EXPECT_TRUE(events.waitFor([&] { return ErrorLog() == "Socket Error! Unable to Receive, Message Socket!, Code = 110\n"; }))
      << ErrorLog();
  EXPECT_EQ(events.total(), 0u);
}

TEST_F(CommandBoundsTest, ThreeHundredIdleConnectionsDoNotStopADelivery) {
  Start(CommandLimits::Defaults());
  std::vector<Socket> idle;
  for (int i = 0; i < 300; ++i) idle.push_back(Connect());
  ASSERT_TRUE(LoadReaches([&](const auto& l) { return l.open == CommandLimits::Defaults().maxConnections; }));
  Socket honest = Connect();
  const Bytes note = Cat({NoteAnnouncing(3), Hex("44 44 44")});
  ASSERT_TRUE(SendAll(honest, note.data(), note.size()));
  ASSERT_TRUE(events.waitFor([&] { return events.notes.size() == 1; }));
  EXPECT_LE(listener->load().open, CommandLimits::Defaults().maxConnections);
}

// Whether the console reset the connection within the time: it did not
// take what came on it.
bool ResetWithin(const Socket& s, int ms) {
  pollfd p{s.fd(), POLLIN, 0};
  std::uint8_t b;
  return ::poll(&p, 1, ms) == 1 && ::recv(s.fd(), &b, 1, MSG_DONTWAIT) < 0 && errno == ECONNRESET;
}

// A peer that keeps up with a low minimum rate: a byte of its note's body
// every 20 ms, until stopped.
class Trickler {
 public:
  explicit Trickler(const Socket& s) : thread_([this, &s] {
      for (std::uint8_t b = 0x44; !stop_ && ::send(s.fd(), &b, 1, MSG_NOSIGNAL) == 1;) {
        ++sent_;
        std::this_thread::sleep_for(20ms);
      }
    }) {}
  ~Trickler() { stop(); }
  std::size_t stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return sent_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
};

// Limits under which only being behind or out of memory cuts a connection:
// a grace of a minute at 10 bytes a second, which a byte every 20 ms keeps
// up with; a connection more than a second behind has stopped.
CommandLimits PatientLimits() {
  CommandLimits limits = CommandLimits::Defaults();
  limits.pace = {.idleMs = 60'000, .graceMs = 60'000, .minBytesPerSecond = 10, .maxCreditMs = 60'000};
  limits.behindMs = 1000;
  return limits;
}

TEST_F(CommandBoundsTest, ANewcomerTakesThePlaceOfTheOneFurthestBehindAndWaitsWhileAllKeepUp) {
  CommandLimits limits = PatientLimits();
  limits.maxConnections = 3;
  Start(limits);
  // The oldest has sent the least and owes the most, and keeps up; the
  // second has sent the most and stopped near its end; the third keeps up.
  Socket oldest = Announcing(10'000);
  Trickler oldestGoesOn(oldest);
  Socket stopped = Announcing(10'000, 9'000);
  Socket third = Announcing(10'000);
  Trickler thirdGoesOn(third);
  ASSERT_TRUE(LoadReaches([](const auto& l) { return l.open == 3; }));

  // A newcomer with a whole note waits until the one that stopped has
  // fallen behind, and takes its place: that one alone is cut.
  Socket newcomer = Connect();
  const Bytes note = Cat({NoteAnnouncing(3), Hex("44 44 44")});
  ASSERT_TRUE(SendAll(newcomer, note.data(), note.size()));
  EXPECT_TRUE(ResetWithin(stopped, 30'000));
  ASSERT_TRUE(events.waitFor([&] { return events.notes.size() == 1; }, 30'000));
  EXPECT_NE(ErrorLog().find("Socket Error! Unable to Receive, Message Socket!, Code = 103\n"), std::string::npos);

  // Three that keep up again: the next newcomer waits, and no one is cut,
  // until a place comes free.
  Socket last = Announcing(1000);
  auto lastGoesOn = std::make_unique<Trickler>(last);
  ASSERT_TRUE(LoadReaches([](const auto& l) { return l.open == 3; }));
  Socket waits = Connect();
  ASSERT_TRUE(SendAll(waits, note.data(), note.size()));
  ASSERT_TRUE(LoadReaches([](const auto& l) { return l.waiting == 1; }));
  const std::size_t trickled = lastGoesOn->stop();
  ASSERT_LT(trickled, 1000u);
  const Bytes rest(1000 - trickled, 0x44);
  ASSERT_TRUE(SendAll(last, rest.data(), rest.size()));
  ASSERT_TRUE(events.waitFor([&] { return events.notes.size() == 3; }, 30'000));
  EXPECT_FALSE(ClosedWithin(oldest, 0));
  EXPECT_FALSE(ClosedWithin(third, 0));
}

TEST_F(CommandBoundsTest, CommandsStayWithinTheMemoryBudget) {
  CommandLimits limits = PatientLimits();
  limits.maxConnections = 4;
  limits.memoryBudget = 1u << 20;  // 256 KiB each at least
  Start(limits);
  // The oldest sends least and keeps up within its share; a second has sent
  // 300 KB of 700 KB and holds more than its share; a third sends 600 KB
  // whole, which fits only if the second goes: of the two past their share,
  // the second owes more.
  Socket oldest = Announcing(100'000);
  Trickler oldestGoesOn(oldest);
  Socket large = Announcing(700'000, 300'000);
  ASSERT_TRUE(LoadReaches([&](const auto& l) { return l.received >= 18 + 300'000; }));
  Socket whole = Connect();
  const Bytes note = Cat({NoteAnnouncing(600'000), Bytes(600'000, 0x44)});
  std::thread sender([&] { SendAll(whole, note.data(), note.size()); });
  EXPECT_TRUE(ResetWithin(large, 30'000));
  EXPECT_TRUE(events.waitFor([&] { return events.notes.size() == 1; }, 30'000));
  sender.join();
  EXPECT_FALSE(ClosedWithin(oldest, 0));
  EXPECT_LE(listener->load().peak, limits.memoryBudget);
  EXPECT_GE(listener->load().peak, 600'000u);
  EXPECT_EQ(ErrorLog(), "");  // a note without room goes without a line
}

// Notes handed over and not kept yet are bounded: past the bound the port
// reads nothing more (the server's sends wait, unread, for as long as the
// store takes), and goes on as they are kept; no one is cut for it.
TEST_F(CommandBoundsTest, BeyondTheNotesWaitingToBeKeptThePortStopsReading) {
  CommandLimits limits = PatientLimits();
  limits.maxKeeping = 2;
  Start(limits);
  events.holdTickets = true;
  Socket first = Deliver(listener->port(), kSmallNote);
  Socket second = Deliver(listener->port(), kSmallNote);
  ASSERT_TRUE(events.waitFor([&] { return events.tickets.size() == 2; }));
  Socket third = Deliver(listener->port(), kSmallNote);
  EXPECT_FALSE(events.waitFor([&] { return events.notes.size() == 3; }, 1500));
  EXPECT_EQ(listener->load().received, 2 * kSmallNote.size()) << "the third is not read";
  EXPECT_EQ(EndWithin(third, 0), End::Open);

  events.read([&] { return events.tickets[0].Kept(), 0; });
  EXPECT_EQ(EndWithin(first, 5000), End::InOrder);
  ASSERT_TRUE(events.waitFor([&] { return events.tickets.size() == 3; }));
  events.read([&] { return events.tickets[1].Kept(), events.tickets[2].Kept(), 0; });
  EXPECT_EQ(EndWithin(second, 5000), End::InOrder);
  EXPECT_EQ(EndWithin(third, 5000), End::InOrder);
  EXPECT_EQ(ErrorLog(), "");
}

// Memory that notes waiting to be kept hold comes back as they are kept: a
// connection that needs it waits, unread, rather than be cut.
TEST_F(CommandBoundsTest, MemoryHeldByNotesWaitingToBeKeptMakesOthersWaitNotGo) {
  CommandLimits limits = PatientLimits();
  limits.maxConnections = 4;
  limits.memoryBudget = 1u << 20;  // 256 KiB each at least
  Start(limits);
  events.holdTickets = true;
  const Bytes note = Cat({NoteAnnouncing(600'000), Bytes(600'000, 0x44)});
  Socket first = Deliver(listener->port(), note);
  ASSERT_TRUE(events.waitFor([&] { return events.tickets.size() == 1; }));
  Socket second = Connect();
  std::thread sender([&] { SendAll(second, note.data(), note.size()); });
  // It reads up to its share, then the note that waits holds what it needs.
  EXPECT_FALSE(events.waitFor([&] { return events.notes.size() == 2; }, 1500));
  EXPECT_EQ(EndWithin(second, 0), End::Open);
  EXPECT_LT(listener->load().received, 2 * note.size());

  events.read([&] { return events.tickets[0].Kept(), 0; });
  EXPECT_EQ(EndWithin(first, 5000), End::InOrder);
  EXPECT_TRUE(events.waitFor([&] { return events.notes.size() == 2; }, 30'000));
  sender.join();
  EXPECT_LE(listener->load().peak, limits.memoryBudget);
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(CommandBoundsTest, AConnectionThatStopsNearItsEndIsCutLikeAnyOther) {
  CommandLimits limits = CommandLimits::Defaults();
  // 100 KB at 100 bytes a second would buy a quarter of an hour; the grace
  // is all a connection may have in hand.
  limits.pace = {.idleMs = 60'000, .graceMs = 500, .minBytesPerSecond = 100, .maxCreditMs = 500};
  Start(limits);
  Socket peer = Announcing(100'000, 99'800);
  EXPECT_TRUE(ResetWithin(peer, 60'000));
  EXPECT_TRUE(events.waitFor([&] { return ErrorLog() == "Socket Error! Unable to Receive, Message Socket!, Code = 110\n"; }))
      << ErrorLog();
  EXPECT_EQ(events.total(), 0u);
}

TEST_F(CommandBoundsTest, TheConnectionsOfAServerNoLongerFollowedAreClosed) {
  Start(CommandLimits::Defaults());
  Socket old = Connect();
  ASSERT_TRUE(SendAll(old, Hex("05 10 01 00").data(), 4));
  ASSERT_TRUE(LoadReaches([](const auto& l) { return l.open == 1 && l.received == 4; }));
  address.set(Addr("127.0.0.2"), true);
  EXPECT_TRUE(ClosedWithin(old, 5000));
  EXPECT_TRUE(LoadReaches([](const auto& l) { return l.open == 0; }));
  EXPECT_EQ(events.total(), 0u);
}

TEST_F(LinkFilesTest, TheBackupProgramStartsWithoutAShellAndEveryFailureIsLogged) {
  std::string marker = StartPath("backup-ran");
  std::string script = StartPath("backup.sh");
  {
    std::ofstream out(script);
    out << "#!/bin/sh\necho \"$#\" > '" << marker << "'\n";
  }
  ::chmod(script.c_str(), 0700);
  ClearErrorLog();
  ASSERT_TRUE(StartBackupProgram(script));
  for (int i = 0; i < 500 && Text("backup-ran").empty(); ++i) std::this_thread::sleep_for(20ms);  // ten seconds at most
  EXPECT_EQ(Text("backup-ran"), "0\n");
  EXPECT_EQ(ErrorLog(), "");

  EXPECT_FALSE(StartBackupProgram(""));
  EXPECT_FALSE(StartBackupProgram(StartPath("missing")));
  EXPECT_FALSE(StartBackupProgram("relative/program"));
  EXPECT_EQ(ErrorLog(),
            "Unable to start the backup program! No BackupProgram is set in the profile., Code = 0\n"
            "Unable to start the backup program " + StartPath("missing") + "!, Code = 2\n"
            "Unable to start the backup program relative/program!, Code = 22\n");
}

}  // namespace
}  // namespace ostrel
