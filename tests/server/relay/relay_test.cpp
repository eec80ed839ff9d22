// The note relay: the bytes it forwards and acknowledges (pinned by hand
// from the formats), and whole relays through a request listener to fake
// consoles on 127.0.0.x.
#include "server/msgprcs.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/atomicfile.h"
#include "testkit/loopbackmachine.h"
#include "testkit/fakeconsoles.h"
#include "golden.h"
#include "protocol/codes.h"
#include "protocol/noterecord.h"
#include "server/config.h"
#include "server/server.h"
#include "server/syslist.h"
#include "server/server_fixture.h"

namespace ostrel::server {
namespace {

using testing::Addr;
using testing::Exchange;
using testkit::ConnectFrom;
using testkit::ListenAt;
using testkit::FakeConsoles;
using testing::ListenerTest;
using testing::Slurp;
using namespace std::chrono_literals;


// The bytes without their last n.
Bytes Cut(Bytes a, std::size_t n) {
  a.resize(a.size() - n);
  return a;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

MessageRecord AliceRecord(std::uint16_t version) {
  MessageRecord r;
  r.messageId = 7;
  r.version = version;
  r.sender = "alice";
  r.to = "bob;carol";
  r.control = {0xC1, 0xC2, 0xC3};
  r.dataLength = 5;
  return r;
}

// ---- Bytes written by hand from the formats ---------------------------------------

TEST(RelayBytes, ForwardedNoteHead) {
  // H' = 18 + 5 + 9 + 0 + 0 = 32; the version goes low byte first.
  EXPECT_EQ(ConstructMessageBuffer(AliceRecord(0x0300)),
            Hex("05 10  07 00 00 00  20 00 00 00  03 00 00 00  05 00 00 00"
                "00 03  05 00 \"alice\"  09 00 \"bob;carol\"  00 00  00 00  00 00 00 00  00 00 00 00"
                "c1 c2 c3"));
  // Below 0x0300: no cc, bcc or reserved words, H' = 6 + 5 + 9 = 20.
  MessageRecord old = AliceRecord(0x0200);
  old.cc = "dave";
  EXPECT_EQ(ConstructMessageBuffer(old),
            Hex("05 10  07 00 00 00  14 00 00 00  03 00 00 00  05 00 00 00"
                "00 02  05 00 \"alice\"  09 00 \"bob;carol\"  c1 c2 c3"));
}

TEST(RelayBytes, Acknowledgement) {
  EXPECT_EQ(ConstructAckBuffer(AliceRecord(0x0300), "bob;", "", ""),
            Hex("11 10 0e 00 00 00 07 00 00 00 04 00 62 6f 62 3b 00 00 00 00"));
  EXPECT_EQ(ConstructAckBuffer(AliceRecord(0x0300), "", "x;", "y;z;"),
            Hex("11 10 10 00 00 00 07 00 00 00 00 00 02 00 \"x;\" 04 00 \"y;z;\""));
  // Below 0x0300 only the failed to list.
  EXPECT_EQ(ConstructAckBuffer(AliceRecord(0x0200), "bob;", "x;", "y;"),
            Hex("11 10 0a 00 00 00 07 00 00 00 04 00 62 6f 62 3b"));
}

TEST(RelayBytes, HeaderOfLegOne) {
  Bytes header = Hex("03 00 05 00 \"alice\" 09 00 \"bob;carol\" 01 00 \"d\" 00 00 01 02 03 04 05 06 07 08");
  MessageRecord r;
  ASSERT_TRUE(ParseNoteHeader(header, r));
  EXPECT_EQ(r.version, 0x0300);
  EXPECT_EQ(r.sender, "alice");
  EXPECT_EQ(r.to, "bob;carol");
  EXPECT_EQ(r.cc, "d");
  EXPECT_EQ(r.bcc, "");
  EXPECT_EQ(r.reserved1, 0x04030201u);
  EXPECT_EQ(r.reserved2, 0x08070605u);
  // Every field must lie within H: each shorter prefix is refused.
  for (std::size_t n = 0; n < header.size(); ++n) {
    MessageRecord cut;
    EXPECT_FALSE(ParseNoteHeader(ByteView(header).first(n), cut)) << n;
  }
  // Below 0x0300 the header ends after the to list.
  MessageRecord old;
  ASSERT_TRUE(ParseNoteHeader(Hex("02 00 01 00 \"a\" 01 00 \"b\""), old));
  EXPECT_EQ(old.version, 0x0200);
  EXPECT_EQ(old.to, "b");
}

TEST(RelayBytes, BodyLimitSetting) {
  struct Case {
    const char* line;
    ConfigLine result;
    std::uint64_t limit;
  } cases[] = {
      {"MaxNoteBodySize=134217728", ConfigLine::Applied, 134217728},
      {"MaxNoteBodySize=4294967295\r", ConfigLine::Applied, 4294967295u},
      {"MaxNoteBodySize=4294967296", ConfigLine::Refused, 64u << 20},
      {"MaxNoteBodySize=0", ConfigLine::Refused, 64u << 20},
      {"MaxNoteBodySize=-5", ConfigLine::Refused, 64u << 20},
      {"MaxNoteBodySize=12k", ConfigLine::Refused, 64u << 20},
      {"MaxNoteBodySize=", ConfigLine::Refused, 64u << 20},
  };
  for (const Case& c : cases) {
    ServerSettings s = DefaultSettings();
    EXPECT_EQ(ApplyConfigLine(c.line, s), c.result) << c.line;
    EXPECT_EQ(s.maxNoteBody, c.limit) << c.line;
  }
  EXPECT_EQ(std::string(kDefaultConfig).find("MaxNoteBodySize"), std::string::npos);
}

// ---- Who a note goes to ---------------------------------------------------------------

TEST(RelayRecipients, RepeatsCountOnceAndTheCapRefusesTheRest) {
  MessageRecord r = AliceRecord(0x0300);
  std::string flood;
  for (int i = 0; i < 32000; ++i) flood += "pc1;";
  r.to = flood;
  Recipients plan = PlanRecipients(r, 1024);
  EXPECT_EQ(plan.send[0], std::vector<std::string>{"pc1"});
  EXPECT_EQ(plan.refusedCount, 0u);

  // Across the three lists and whatever the ASCII case: the first occurrence stays.
  r.to = "carol;Bob";
  r.cc = "CAROL;dave;bob";
  r.bcc = "Dave;erin;carol";
  plan = PlanRecipients(r, 1024);
  EXPECT_EQ(plan.send[0], (std::vector<std::string>{"carol", "Bob"}));
  EXPECT_EQ(plan.send[1], std::vector<std::string>{"dave"});
  EXPECT_EQ(plan.send[2], std::vector<std::string>{"erin"});

  // Past the cap, in order, list by list; a repeat of a refused name is dropped too.
  plan = PlanRecipients(r, 2);
  EXPECT_EQ(plan.send[0], (std::vector<std::string>{"carol", "Bob"}));
  EXPECT_TRUE(plan.send[1].empty() && plan.send[2].empty());
  EXPECT_EQ(plan.refused[0], "");
  EXPECT_EQ(plan.refused[1], "dave;");
  EXPECT_EQ(plan.refused[2], "erin;");
  EXPECT_EQ(plan.refusedCount, 2u);

  std::string many;
  for (int i = 0; i < 1030; ++i) many += "pc" + std::to_string(i) + ";pc0;";
  r.to = many;
  r.cc = r.bcc = "";
  plan = PlanRecipients(r, 1024);
  ASSERT_EQ(plan.send[0].size(), 1024u);
  EXPECT_EQ(plan.send[0].back(), "pc1023");
  EXPECT_EQ(plan.refused[0], "pc1024;pc1025;pc1026;pc1027;pc1028;pc1029;");

  // Below 0x0300 only the to list counts.
  MessageRecord old = AliceRecord(0x0200);
  old.cc = "dave";
  plan = PlanRecipients(old, 1);
  EXPECT_EQ(plan.send[0], std::vector<std::string>{"bob"});
  EXPECT_EQ(plan.refused[0], "carol;");
  EXPECT_TRUE(plan.send[1].empty() && plan.refused[1].empty());
}

// ---- Whole relays ---------------------------------------------------------------------

const char* const kCarol = "127.0.0.2";
const char* const kDave = "127.0.0.3";
const char* const kAlice = "127.0.0.4";

Bytes Body(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

Bytes Leg1(std::uint16_t code, const NoteRecipients& to, const Bytes& body, const std::string& sender = "alice") {
  return *BuildNoteMessage(code, 7, *WriteNoteHeader(sender, to), Hex("c1 c2 c3"), body);
}

class RelayTest : public ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    ASSERT_TRUE(consoles.ok());
    savedRelay = Relay();
    savedLimit = Settings().maxNoteBody;
    Relay().commandPort = consoles.port();
    SysList().clear();
    SysList().InsertToSystemList("carol", {Addr(kCarol)}, SYS_CLIENT_RUNNING, "", "");
    SysList().InsertToSystemList("dave", {Addr(kDave)}, SYS_CLIENT_RUNNING, "", "");
    SysList().InsertToSystemList("alice", {Addr(kAlice)}, SYS_CLIENT_RUNNING, "", "");
  }
  void TearDown() override {
    stopListener();
    Relay() = savedRelay;
    Settings().maxNoteBody = savedLimit;
    SysList().clear();
    ListenerTest::TearDown();
  }

  // Sends the request and waits until the server closes the connection,
  // which it does when the relay is over; true when nothing came back.
  bool Post(const Bytes& request) { return Exchange(port, request).empty(); }
  std::vector<Bytes> at(const char* address, std::size_t count, int timeoutMs = 5000) {
    return consoles.received(address, count, timeoutMs);
  }
  bool spoolExists() { return std::filesystem::exists(std::filesystem::symlink_status(kSpoolFileName)); }
  // Body files of notes being read; none stays once a note is over.
  int bodyFiles() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("."))
      n += IsTemporaryName(e.path().filename().string());
    return n;
  }
  // Posts the note on a thread of its own, for a relay that the test holds
  // up; `over` is set once the relay is over.
  std::thread PostAside(Bytes note, std::atomic<bool>& over) {
    return std::thread([this, &over, note = std::move(note)] {
      Post(note);
      over = true;
    });
  }
  // A recipient that takes its time is never cut while the test runs, and
  // a note waiting for its console gives up soon.
  void RecipientsNeverCut() {
    Relay().transferBaseMs = 600'000;
    Relay().sendTimeoutMs = 600'000;
    Relay().lockTimeoutMs = 300;
  }
  // A connection that has sent the note up to `sent` bytes of it and stops.
  Socket Hold(const Bytes& note, std::size_t sent) {
    Socket s = ConnectTcp({Addr("127.0.0.1"), port}, 2000);
    EXPECT_TRUE(SendAll(s, note.data(), sent));
    return s;
  }

  FakeConsoles consoles{{kCarol, kDave, kAlice}};
  RelayOptions savedRelay{0};
  std::uint64_t savedLimit = 0;
};

TEST_F(RelayTest, UnknownRecipientIsReportedToTheSender) {
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"bob;carol", "", ""}, Body(5))));
  auto carol = at(kCarol, 1);
  ASSERT_EQ(carol.size(), 1u);
  EXPECT_EQ(carol[0], Concat(ConstructMessageBuffer(AliceRecord(0x0300)), Body(5)));
  auto ack = at(kAlice, 1);
  ASSERT_EQ(ack.size(), 1u);
  EXPECT_EQ(ack[0], Hex("11 10 0e 00 00 00 07 00 00 00 04 00 62 6f 62 3b 00 00 00 00"));
  EXPECT_EQ(logText(Log::Msg),
            "Message send failed. Recipient = <bob>; From = <alice>\n"
            "Message successfully sent to <carol>; from <alice>\n"
            "Message ACK successfully sent to <alice>\n");
  EXPECT_NE(logText(Log::Client).find("MESSAGE request; Client = 127.0.0.1\n"), std::string::npos);
  EXPECT_NE(logText(Log::Error).find(":Can't get IP address for::bob:"), std::string::npos);
  EXPECT_NE(logText(Log::Error).find(":Unable to send message to the client:bob:"), std::string::npos);
  EXPECT_EQ(bodyFiles(), 0);
}

TEST_F(RelayTest, FailedListsByRecipientList) {
  struct Case {
    NoteRecipients to;
    const char* ack;
    std::size_t carol, dave;
  } cases[] = {
      {{"carol;bob", "", ""}, "11 10 0e 00 00 00 07 00 00 00 04 00 \"bob;\" 00 00 00 00", 1, 0},
      {{"carol", "", "bob"}, "11 10 0e 00 00 00 07 00 00 00 00 00 00 00 04 00 \"bob;\"", 1, 0},
      {{"", "bob;dave", ""}, "11 10 0e 00 00 00 07 00 00 00 00 00 04 00 \"bob;\" 00 00", 0, 1},
      // Empty names are skipped, a repeated name is sent once (in any case,
      // in any list), a name is not trimmed.
      {{";;carol;;carol;", "", ""}, "11 10 0a 00 00 00 07 00 00 00 00 00 00 00 00 00", 1, 0},
      {{"bob;bob; dave", "", ""}, "11 10 14 00 00 00 07 00 00 00 0a 00 \"bob; dave;\" 00 00 00 00", 0, 0},
      {{"carol", "CAROL;dave", "Dave;bob;BOB"}, "11 10 0e 00 00 00 07 00 00 00 00 00 00 00 04 00 \"bob;\"", 1, 1},
  };
  std::size_t carol = 0, dave = 0, acks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ack);
    ASSERT_TRUE(Post(Leg1(MESSAGE, c.to, Body(5))));
    carol += c.carol;
    dave += c.dave;
    EXPECT_EQ(at(kCarol, carol).size(), carol);
    EXPECT_EQ(at(kDave, dave).size(), dave);
    auto got = at(kAlice, ++acks);
    ASSERT_EQ(got.size(), acks);
    EXPECT_EQ(got.back(), Hex(c.ack));
  }
}

TEST_F(RelayTest, BodiesArriveWhole) {
  std::size_t n = 0;
  for (std::size_t size : {1u, 65535u, 65536u, 131070u}) {
    ASSERT_TRUE(Post(Leg1(API_MESSAGE, {"carol", "", ""}, Body(size))));
    auto got = at(kCarol, ++n);
    ASSERT_EQ(got.size(), n);
    MessageRecord r = AliceRecord(0x0300);
    r.to = "carol";
    r.dataLength = static_cast<std::uint32_t>(size);
    EXPECT_EQ(got.back(), Concat(ConstructMessageBuffer(r), Body(size))) << size;
    EXPECT_EQ(bodyFiles(), 0) << size;
  }
}

TEST_F(RelayTest, ApiMessageGetsNoAcknowledgement) {
  ASSERT_TRUE(Post(Leg1(API_MESSAGE, {"carol;bob", "", ""}, Body(5))));
  EXPECT_EQ(at(kCarol, 1).size(), 1u);
  EXPECT_TRUE(at(kAlice, 1, 500).empty());
  EXPECT_NE(logText(Log::Client).find("API_MESSAGE request; Client = 127.0.0.1\n"), std::string::npos);
  EXPECT_EQ(logText(Log::Msg).find("ACK"), std::string::npos);
}

TEST_F(RelayTest, OldHeaderRelaysToTheToListOnly) {
  // Version 02 00: sender, to; what follows (a cc list naming dave) is not read.
  Bytes header = Hex("02 00 05 00 \"alice\" 09 00 \"carol;bob\" 04 00 \"dave\" 00 00");
  ASSERT_TRUE(Post(*BuildNoteMessage(MESSAGE, 7, header, Hex("c1 c2 c3"), Body(5))));
  EXPECT_EQ(at(kCarol, 1),
            std::vector<Bytes>{Hex("05 10 07 00 00 00 14 00 00 00 03 00 00 00 05 00 00 00"
                                   "00 02 05 00 \"alice\" 09 00 \"carol;bob\" c1 c2 c3 03 0a 11 18 1f")});
  EXPECT_EQ(at(kAlice, 1), std::vector<Bytes>{Hex("11 10 0a 00 00 00 07 00 00 00 04 00 \"bob;\"")});
  EXPECT_TRUE(at(kDave, 1, 300).empty());
}

TEST_F(RelayTest, DeadRecipientFailsAlone) {
  SysList().InsertToSystemList("gone", {Addr("127.0.0.10")}, SYS_CLIENT_RUNNING, "", "");  // nobody listens
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"gone;carol", "", ""}, Body(5))));
  EXPECT_EQ(at(kCarol, 1).size(), 1u);
  EXPECT_EQ(at(kAlice, 1).back(), Hex("11 10 0f 00 00 00 07 00 00 00 05 00 \"gone;\" 00 00 00 00"));
  EXPECT_NE(logText(Log::Error).find(":Connect failed:127.0.0.10:"), std::string::npos);
}

TEST_F(RelayTest, ClaimedSenderNameIsCheckedAgainstTheList) {
  SysList().InsertToSystemList("mallory", {Addr("127.0.0.1")}, SYS_CLIENT_RUNNING, "", "");
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"carol", "", ""}, Body(5))));
  // The acknowledgement still goes by the claimed name.
  EXPECT_EQ(at(kAlice, 1).size(), 1u);
  EXPECT_NE(logText(Log::Msg).find("Sender <alice> differs from <mallory>, the name of 127.0.0.1\n"),
            std::string::npos);
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"carol", "", ""}, Body(5), "MALLORY")));
  EXPECT_EQ(logText(Log::Msg).find("Sender <MALLORY>"), std::string::npos);
}

TEST_F(RelayTest, HostileNotesAreRefusedAndTheServerGoesOn) {
  Settings().maxNoteBody = 1000;
  Bytes lengths = Hex("05 10 07 00 00 00");
  struct Case {
    Bytes request;
    const char* record;
  } cases[] = {
      {Hex("05 10 07 00 00"), "Unable to read message ID"},
      {Concat(lengths, Hex("00 00 01 00 03 00 00 00 05 00 00 00")), "Header buffer length out of range"},
      {Concat(lengths, Hex("20 00 00 00 00 00 01 00 05 00 00 00")), "Control buffer length out of range"},
      {Concat(lengths, Hex("20 00 00 00 03 00 00 00 e9 03 00 00")), "Data buffer length out of range"},
      {Concat(lengths, Hex("20 00 00 00 03 00 00 00 ff ff ff ff")), "Data buffer length out of range"},
      {Concat(lengths, Hex("ff ff 00 00 ff ff 00 00 ff ff ff ff")), "Data buffer length out of range"},
      {Concat(lengths, Hex("04 00 00 00 00 00 00 00 05 00 00 00 03 00 05 00")), "Unable to read header buffer"},
      {Concat(lengths, Hex("08 00 00 00 00 00 00 00 05 00 00 00 03 00 05 00")), "Unable to read header buffer"},
      {Leg1(MESSAGE, {"carol", "", ""}, {}), "Unable to recv data buffer"},
      {Cut(Leg1(MESSAGE, {"carol", "", ""}, Body(900)), 500), "Unable to recv data buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_TRUE(Post(c.request));
    EXPECT_NE(logText(Log::Error).find(std::string(":") + c.record + ":127.0.0.1:"), std::string::npos);
    EXPECT_EQ(bodyFiles(), 0);
  }
  EXPECT_EQ(consoles.total(), 0u);
  std::string server = logText(Log::Server);
  std::size_t naks = 0;
  for (std::size_t p = 0; (p = server.find("Negative acknowledgement sent to client = 127.0.0.1\n", p)) != std::string::npos; ++p)
    ++naks;
  EXPECT_EQ(naks, std::size(cases));
  // Still serving: a note at the limit goes through.
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"carol", "", ""}, Body(1000))));
  EXPECT_EQ(at(kCarol, 1).size(), 1u);
}

// One machine's notes cost the logs a few lines however many it sends and
// however long the names it gives: notes to machines nobody knows, with
// long names of control bytes, and notes that are not notes.
TEST_F(RelayTest, AFloodOfNotesCostsTheLogsAFewLinesOfBoundedLength) {
  const std::string name(1000, '\x02');
  struct Case {
    const char* name;
    Bytes note;
    Log log;
    const char* line;
  } cases[] = {
      {"to nobody", Leg1(MESSAGE, {name, "", ""}, Body(5), name), Log::Msg, "Message send failed. Recipient = <"},
      {"its report", Leg1(MESSAGE, {name, "", ""}, Body(5), name), Log::Msg, "Message ACK failed to <"},
      {"no body", Leg1(MESSAGE, {"carol", "", ""}, {}), Log::Server, "Negative acknowledgement sent to client"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLogThrottles();
    const std::size_t before = logText(c.log).size();
    std::vector<std::thread> senders;
    for (int i = 0; i < 30; ++i) senders.emplace_back([&] { Post(c.note); });
    for (auto& t : senders) t.join();
    const std::string text = logText(c.log).substr(before);
    // Ten of a kind from one address, and one that counts the rest.
    EXPECT_LE(testing::Occurrences(text, c.line), 11u);
    std::size_t longest = 0;
    for (std::size_t from = 0, to; (to = text.find('\n', from)) != std::string::npos; from = to + 1)
      longest = std::max(longest, to - from);
    // A name is shown as its first 253 bytes.
    EXPECT_LT(longest, 2 * (4 * 253 + 100));
  }
}

TEST_F(RelayTest, SlowSenderDelaysOnlyItsOwnNote) {
  // The slow senders are never cut while the test runs: whatever the load,
  // the other notes can only get through beside them, not after them.
  Relay().readIdleTimeoutMs = 600'000;
  Relay().transferBaseMs = 600'000;
  // A sender stops halfway through its header, another halfway through its body.
  Bytes toDave = Leg1(MESSAGE, {"dave", "", ""}, Body(70000));
  Socket inHeader = Hold(Leg1(MESSAGE, {"dave", "", ""}, Body(5)), 30);
  Socket inBody = Hold(toDave, toDave.size() - 40000);
  // Both are being served: their requests taken up, the second's body on its way in.
  // The room held is what has come, up to the piece being read.
  const std::uint64_t held = std::min<std::uint64_t>(70000, kBodyPieceSize);
  ASSERT_TRUE(testing::WaitUntil([&] {
    return testing::Occurrences(logText(Log::Client), "MESSAGE request; Client = 127.0.0.1\n") == 2 &&
           BodyRoom().used() == held;
  }));
  EXPECT_EQ(listener->activeConnections(), 2);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(Post(Leg1(MESSAGE, {"carol", "", ""}, Body(5))));
    EXPECT_EQ(at(kCarol, i).size(), static_cast<std::size_t>(i));
  }
  // Delivered while both slow notes are still coming in: neither was cut,
  // the second's body still has its room, and none of it has gone on.
  EXPECT_EQ(logText(Log::Error), "");
  EXPECT_EQ(BodyRoom().used(), held);
  EXPECT_TRUE(at(kDave, 1, 0).empty());
  // The slow note itself still goes through once its sender goes on.
  ASSERT_TRUE(SendAll(inBody, toDave.data() + toDave.size() - 40000, 40000));
  auto dave = at(kDave, 1);
  ASSERT_EQ(dave.size(), 1u);
  MessageRecord r = AliceRecord(0x0300);
  r.to = "dave";
  r.dataLength = 70000;
  EXPECT_TRUE(dave[0] == Concat(ConstructMessageBuffer(r), Body(70000)));
  EXPECT_EQ(at(kAlice, 4).size(), 4u);
  inHeader.close();
  EXPECT_TRUE(testing::WaitUntil([this] { return bodyFiles() == 0; }));
}

TEST_F(RelayTest, RecipientsPastTheCapAreReportedAsFailed) {
  Relay().maxRecipients = 2;
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"carol;bob;CAROL;dave", "x;dave", "alice"}, Body(5))));
  EXPECT_EQ(at(kCarol, 1).size(), 1u);
  EXPECT_EQ(at(kAlice, 1), std::vector<Bytes>{Hex("11 10 1b 00 00 00 07 00 00 00 09 00 \"bob;dave;\""
                                                   "02 00 \"x;\" 06 00 \"alice;\"")});
  EXPECT_TRUE(at(kDave, 1, 100).empty());
  std::string errors = logText(Log::Error);
  std::size_t first = errors.find(":Too many recipients; the rest were not sent:alice:");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(errors.find("Too many recipients", first + 2), std::string::npos);
  // Only the names tried have msg.log lines.
  EXPECT_EQ(logText(Log::Msg),
            "Message successfully sent to <carol>; from <alice>\n"
            "Message send failed. Recipient = <bob>; From = <alice>\n"
            "Message ACK successfully sent to <alice>\n");
}

// A console that takes the connection but never reads: a listener on
// 127.0.0.5 that never accepts, with a small receive buffer.
Socket StuckConsole(std::uint16_t port) {
  Socket stuck(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int small = 4096;
  ::setsockopt(stuck.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = Addr("127.0.0.5");
  sa.sin_port = htons(port);
  if (::bind(stuck.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(stuck.fd(), 4) != 0) return {};
  SysList().InsertToSystemList("stuck", {Addr("127.0.0.5")}, SYS_CLIENT_RUNNING, "", "");
  return stuck;
}

// A console on 127.0.0.6, named "erin", that reads `take` bytes of one
// delivery (0: all of it, up to the server's end) and then resets the
// connection, as a console does with a command it did not take.
class ResettingConsole {
 public:
  ResettingConsole(std::uint16_t port, std::size_t take) : listener_(Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = Addr("127.0.0.6");
    sa.sin_port = htons(port);
    ok_ = ::bind(listener_.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(listener_.fd(), 4) == 0;
    SysList().InsertToSystemList("erin", {Addr("127.0.0.6")}, SYS_CLIENT_RUNNING, "", "");
    if (!ok_) return;
    thread_ = std::thread([this, take] {
      Socket c(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      SetIoTimeouts(c, 5000);
      std::uint8_t piece[4096];
      for (std::size_t got = 0; take == 0 || got < take;) {
        ssize_t n = ::recv(c.fd(), piece, take == 0 ? sizeof piece : std::min(sizeof piece, take - got), 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      c.abort();
    });
  }
  ~ResettingConsole() {
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return ok_; }

 private:
  Socket listener_;
  bool ok_ = false;
  std::thread thread_;
};

// A console at `address`, entered in the list under `name`, that takes its
// deliveries one after the other as scripted until the test lets it go: one
// that reads every byte and never closes, or one that reads a few kilobytes
// a second. Let go, it reads at full speed and closes each connection in
// order once the server has sent everything.
class ScriptedConsole {
 public:
  enum class Script { NeverCloses, Trickles };
  ScriptedConsole(const char* address, const char* name, std::uint16_t port, Script script)
      : script_(script), listener_(ListenAt(address, port)) {
    if (!listener_) return;
    SysList().InsertToSystemList(name, {Addr(address)}, SYS_CLIENT_RUNNING, "", "");
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedConsole() {
    release();
    over_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return thread_.joinable(); }
  void release() { released_ = true; }
  std::size_t received() const { return received_; }

 private:
  void run() {
    while (!over_) {
      pollfd p{listener_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      Socket c(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (c) serve(c);
    }
  }
  void serve(const Socket& c) {
    std::uint8_t piece[65536];
    bool ended = false;
    while (!ended && !over_) {
      const bool trickle = script_ == Script::Trickles && !released_;
      pollfd p{c.fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      ssize_t n = ::recv(c.fd(), piece, trickle ? 256 : sizeof piece, 0);
      if (n < 0) return;
      ended = n == 0;
      received_ += static_cast<std::size_t>(n);
      if (trickle) std::this_thread::sleep_for(20ms);  // about 12 KB a second
    }
    // Everything is in; the close, in order, waits for the test.
    while (!released_) std::this_thread::sleep_for(20ms);
  }
  Script script_;
  Socket listener_;
  std::atomic<bool> released_{false}, over_{false};
  std::atomic<std::size_t> received_{0};
  std::thread thread_;
};

TEST_F(RelayTest, ARecipientThatNeverClosesHoldsOnlyItsOwnNotes) {
  ScriptedConsole mute("127.0.0.8", "mute", consoles.port(), ScriptedConsole::Script::NeverCloses);
  ASSERT_TRUE(mute.ok());
  // First it may hold its note for as long as it likes: honest notes still
  // go through beside it, each delivered and reported.
  Relay().closeWaitMs = 600'000;
  std::atomic<bool> firstOver{false};
  std::thread first = PostAside(Leg1(MESSAGE, {"mute", "", ""}, Body(5), "dave"), firstOver);
  ASSERT_TRUE(testing::WaitUntil([&] { return mute.received() > 0 && Deliveries().running() == 1; }));
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(Post(Leg1(MESSAGE, {"carol", "", ""}, Body(5))));
    EXPECT_EQ(at(kCarol, i).size(), static_cast<std::size_t>(i));
    EXPECT_EQ(at(kAlice, i).size(), static_cast<std::size_t>(i));
  }
  EXPECT_FALSE(firstOver);
  mute.release();
  first.join();
  EXPECT_EQ(at(kDave, 1), std::vector<Bytes>{Hex("11 10 0a 00 00 00 07 00 00 00 00 00 00 00 00 00")});

  // After the last byte a console has a short while to close: one that
  // never does costs that, and its note is reported failed.
  ScriptedConsole muter("127.0.0.9", "muter", consoles.port(), ScriptedConsole::Script::NeverCloses);
  ASSERT_TRUE(muter.ok());
  Relay().closeWaitMs = 1000;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"muter", "", ""}, Body(5), "dave")));
  auto lasted = std::chrono::steady_clock::now() - start;
  EXPECT_GE(lasted, 1000ms);
  EXPECT_LT(lasted, 10s);  // half the time a note may take to go out
  EXPECT_EQ(at(kDave, 2).back(), Hex("11 10 10 00 00 00 07 00 00 00 06 00 \"muter;\" 00 00 00 00"));
  EXPECT_NE(logText(Log::Error).find(":The console did not take the message:127.0.0.9:"), std::string::npos);
}

TEST_F(RelayTest, ATricklingRecipientDelaysOnlyItsOwnNotes) {
  ScriptedConsole slow("127.0.0.8", "slow", consoles.port(), ScriptedConsole::Script::Trickles);
  ASSERT_TRUE(slow.ok());
  // Only letting it go ends its note.
  RecipientsNeverCut();
  std::atomic<bool> firstOver{false};
  std::thread first = PostAside(Leg1(MESSAGE, {"slow", "", ""}, Body(4u << 20)), firstOver);
  ASSERT_TRUE(testing::WaitUntil([&] { return slow.received() > 0; }));
  // Notes to others go at once, side by side with it; a second note to it
  // waits its time for it, gives up and is reported failed.
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"carol;slow", "", ""}, Body(70000))));
  EXPECT_EQ(at(kCarol, 1).size(), 1u);
  EXPECT_EQ(at(kAlice, 1), std::vector<Bytes>{Hex("11 10 0f 00 00 00 07 00 00 00 05 00 \"slow;\" 00 00 00 00")});
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"dave", "", ""}, Body(5))));
  EXPECT_EQ(at(kDave, 1).size(), 1u);
  EXPECT_FALSE(firstOver);
  slow.release();
  first.join();
  EXPECT_EQ(at(kAlice, 3).back(), Hex("11 10 0a 00 00 00 07 00 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(bodyFiles(), 0);
}

TEST_F(RelayTest, ASlowSenderHoldingTheRoomIsCutWhenAnotherNoteWaits) {
  // 90 kB of an 8 MiB note, then nothing: far below the 1 MiB/s that the
  // note's length needs to come within two seconds. Its own budget would
  // let it wait ten minutes; the honest note, which needs room it holds,
  // has it at once.
  Relay().maxSpoolBytes = 100'000;
  Relay().lockTimeoutMs = 2000;
  Relay().readIdleTimeoutMs = 600'000;
  Relay().transferBaseMs = 600'000;
  Bytes hogNote = Leg1(MESSAGE, {"carol", "", ""}, Body(8u << 20), "dave");
  std::size_t bodyAt = hogNote.size() - 4 - (8u << 20);
  Socket hog = ConnectFrom("127.0.0.7", port);
  ASSERT_TRUE(hog);
  ASSERT_TRUE(SendAll(hog, hogNote.data(), bodyAt + 90'000));
  ASSERT_TRUE(testing::WaitUntil([] { return BodyRoom().used() >= 90'000; }));
  std::this_thread::sleep_for(1100ms);  // long enough to be judged by its rate
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"carol", "", ""}, Body(50'000))));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1800ms);
  MessageRecord r = AliceRecord(0x0300);
  r.to = "carol";
  r.dataLength = 50'000;
  EXPECT_EQ(at(kCarol, 1), std::vector<Bytes>{Concat(ConstructMessageBuffer(r), Body(50'000))});
  EXPECT_EQ(at(kAlice, 1).size(), 1u);
  // The hog was cut, and its sender is told nobody had its note.
  EXPECT_NE(logText(Log::Error).find(":Note dropped to make room for others:127.0.0.7:"), std::string::npos);
  EXPECT_EQ(at(kDave, 1), std::vector<Bytes>{Hex("11 10 10 00 00 00 07 00 00 00 06 00 \"carol;\" 00 00 00 00")});
  EXPECT_TRUE(testing::WaitUntil([this] { return bodyFiles() == 0 && BodyRoom().used() == 0; }));
}

TEST_F(RelayTest, ADeliveryTheConsoleDidNotTakeIsReportedFailed) {
  struct Case {
    const char* name;
    std::size_t take;
  } cases[] = {
      {"read whole, then reset", 0},
      {"reset partway", 40},
  };
  std::size_t acks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t logged = logText(Log::Error).size();
    ResettingConsole erin(consoles.port(), c.take);
    ASSERT_TRUE(erin.ok());
    ASSERT_TRUE(Post(Leg1(MESSAGE, {"erin;carol", "", ""}, Body(5))));
    auto ack = at(kAlice, ++acks);
    ASSERT_EQ(ack.size(), acks);
    EXPECT_EQ(ack.back(), Hex("11 10 0f 00 00 00 07 00 00 00 05 00 \"erin;\" 00 00 00 00"));
    // A console that read the whole note and then reset can only be seen at
    // the close; one that resets partway may be seen while the rest is sent.
    const std::string errors = logText(Log::Error).substr(logged);
    const bool notTaken = errors.find(":The console did not take the message:127.0.0.6:") != std::string::npos;
    const bool cutWhileSent = errors.find(":Unable to send data buffer:127.0.0.6:") != std::string::npos;
    EXPECT_TRUE(c.take == 0 ? notTaken && !cutWhileSent : notTaken != cutWhileSent) << errors;
  }
  EXPECT_EQ(logText(Log::Msg),
            "Message send failed. Recipient = <erin>; From = <alice>\n"
            "Message successfully sent to <carol>; from <alice>\n"
            "Message ACK successfully sent to <alice>\n"
            "Message send failed. Recipient = <erin>; From = <alice>\n"
            "Message successfully sent to <carol>; from <alice>\n"
            "Message ACK successfully sent to <alice>\n");
}

TEST_F(RelayTest, ANoteWaitsOnlyForItsOwnConsole) {
  // A delivery to a console that reads nothing holds that console's place
  // until the test lets it go: its budget is minutes, far past any wait
  // below, so a second note to it can only end by giving up, however busy
  // the machine, while a note to another console goes through at once.
  Socket stuck = StuckConsole(consoles.port());
  ASSERT_TRUE(stuck);
  RecipientsNeverCut();
  std::atomic<bool> firstOver{false};
  std::thread first = PostAside(Leg1(MESSAGE, {"stuck", "", ""}, Body(4u << 20)), firstOver);
  if (!testing::WaitUntil([] { return Deliveries().running() == 1; }, 60s)) {
    stuck.close();
    first.join();
    FAIL() << "the first note never reached the relay";
  }
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"carol", "", ""}, Body(5))));
  EXPECT_EQ(at(kCarol, 1).size(), 1u);
  EXPECT_EQ(at(kAlice, 1), std::vector<Bytes>{Hex("11 10 0a 00 00 00 07 00 00 00 00 00 00 00 00 00")});
  // The second note to the stuck console waited its time and gave up; its
  // sender hears so.
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Post(Leg1(MESSAGE, {"stuck;dave", "", ""}, Body(5))));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  EXPECT_EQ(at(kDave, 1).size(), 1u);
  EXPECT_EQ(at(kAlice, 2).back(), Hex("11 10 10 00 00 00 07 00 00 00 06 00 \"stuck;\" 00 00 00 00"));
  EXPECT_FALSE(firstOver);
  EXPECT_NE(logText(Log::Error).find(":Timed out waiting for the message relay:127.0.0.1:"), std::string::npos);
  // A console that goes away cuts its delivery short, and frees its place.
  stuck.close();
  first.join();
  EXPECT_NE(logText(Log::Error).find(":Unable to send data buffer:127.0.0.5:"), std::string::npos);
  EXPECT_EQ(bodyFiles(), 0);
  EXPECT_EQ(Deliveries().running(), 0);
}

TEST_F(RelayTest, BodiesWaitForRoomOnDisk) {
  Relay().readIdleTimeoutMs = 10'000;
  Relay().maxSpoolBytes = 1000;
  Relay().lockTimeoutMs = 300;
  Bytes held = Leg1(MESSAGE, {"dave", "", ""}, Body(900));
  Socket holder = Hold(held, held.size() - 500);  // its 900 bytes are claimed
  ASSERT_TRUE(testing::WaitUntil([] { return BodyRoom().used() == 900; }));
  // Dropped for want of room: its sender is told that nobody had it.
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"carol", "dave", ""}, Body(200))));
  EXPECT_NE(logText(Log::Error).find(":Timed out waiting for room for the note body:127.0.0.1:"), std::string::npos);
  EXPECT_EQ(at(kAlice, 1),
            std::vector<Bytes>{Hex("11 10 15 00 00 00 07 00 00 00 06 00 \"carol;\" 05 00 \"dave;\" 00 00")});
  EXPECT_TRUE(at(kDave, 1, 0).empty());
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"carol", "", ""}, Body(100))));
  MessageRecord r = AliceRecord(0x0300);
  r.to = "carol";
  r.dataLength = 100;
  EXPECT_EQ(at(kCarol, 1), std::vector<Bytes>{Concat(ConstructMessageBuffer(r), Body(100))});
  holder.close();
  ASSERT_TRUE(testing::WaitUntil([] { return BodyRoom().used() == 0; }));
  // A body bigger than all the room still gets in on its own.
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"carol", "", ""}, Body(5000))));
  EXPECT_EQ(at(kCarol, 2).size(), 2u);
  EXPECT_EQ(BodyRoom().used(), 0u);
}

TEST_F(RelayTest, TricklingSenderIsCutByItsRateNotItsAnnouncedLength) {
  Relay().readIdleTimeoutMs = 10'000;  // each piece comes well within the idle limit, even on a busy machine
  Relay().transferBaseMs = 800;
  Relay().receiveBytesPerSecond = 256 * 1024;
  // 8 MiB announced would have bought half a minute at the minimum rate;
  // a sender that has sent next to nothing has no such credit, and is cut
  // after about a second of waiting for it.
  Bytes note = Leg1(MESSAGE, {"dave", "", ""}, Body(8u << 20));
  std::size_t bodyAt = note.size() - 4 - (8u << 20);
  auto start = std::chrono::steady_clock::now();
  Socket s = Hold(note, bodyAt);
  bool closed = false;
  for (std::size_t i = 0; !closed && std::chrono::steady_clock::now() - start < 30s; i += 100) {
    ::send(s.fd(), &note[bodyAt + i], 100, MSG_NOSIGNAL);
    pollfd p{s.fd(), POLLIN, 0};
    std::uint8_t b;
    closed = ::poll(&p, 1, 100) == 1 && ::recv(s.fd(), &b, 1, 0) <= 0;
  }
  auto lasted = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(closed);
  EXPECT_GE(lasted, 700ms);
  EXPECT_LT(lasted, 16s);  // half what the announced length would have bought
  EXPECT_NE(logText(Log::Error).find(":Unable to recv data buffer:127.0.0.1:"), std::string::npos);
  EXPECT_EQ(bodyFiles(), 0);
  EXPECT_TRUE(at(kDave, 1, 100).empty());
}

TEST_F(RelayTest, SlowRecipientIsCutAndTheNextStillGetsTheNote) {
  Socket stuck = StuckConsole(consoles.port());
  ASSERT_TRUE(stuck);
  // The body is far more than the socket buffers hold. Each recipient's
  // budget grows with the bytes it has taken: the stuck console, which
  // takes only what the buffers hold (a few megabytes), is cut after a few
  // seconds of waiting, while a console that reads the whole 16 MiB may keep
  // the relay waiting 17 s, which a busy machine's slow wake-ups stay far
  // inside. No single wait may end a delivery: only the budget cuts the
  // stuck console, and without it the relay would not end at all.
  Relay().transferBaseMs = 1000;
  Relay().transferBytesPerSecond = 1u << 20;
  Relay().sendTimeoutMs = 600'000;
  Bytes body = Body(16u << 20);
  EXPECT_TRUE(Exchange(port, Leg1(MESSAGE, {"stuck;carol", "", ""}, body), 120'000).empty());
  auto carol = at(kCarol, 1, 30'000);
  ASSERT_EQ(carol.size(), 1u);
  MessageRecord r = AliceRecord(0x0300);
  r.to = "stuck;carol";
  r.dataLength = static_cast<std::uint32_t>(body.size());
  EXPECT_TRUE(carol[0] == Concat(ConstructMessageBuffer(r), body));
  EXPECT_EQ(at(kAlice, 1), std::vector<Bytes>{Hex("11 10 10 00 00 00 07 00 00 00 06 00 \"stuck;\" 00 00 00 00")});
  EXPECT_NE(logText(Log::Error).find(":Unable to send data buffer:127.0.0.5:"), std::string::npos);
}

TEST_F(RelayTest, BodyFileIsPrivateToItsConnection) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Socket peer(fds[1]);
  Connection conn;
  conn.sock = Socket(fds[0]);
  Bytes body = Body(70000);
  std::thread writer([&] { SendAll(peer, body.data(), body.size()); });
  std::string name;
  ASSERT_EQ(RecvDataBuffer(conn, &name, 70000), 0);
  writer.join();
  // Not the spool file, and a leftover that start-up removes.
  EXPECT_NE(name, kSpoolFileName);
  EXPECT_TRUE(IsTemporaryName(std::filesystem::path(name).filename().string()));
  struct stat st {};
  ASSERT_EQ(::lstat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(std::ranges::equal(AsBytes(Slurp(name)), body));
}

TEST_F(RelayTest, SpoolFilesNeverFollowALinkAndStaleOnesGo) {
  // Each note spools into a new file of its own: a link planted under the
  // old spool name is never followed, and start-up removes it.
  { std::ofstream("target") << "keep"; }
  std::filesystem::create_symlink("target", kSpoolFileName);
  ASSERT_TRUE(Post(Leg1(MESSAGE, {"carol", "", ""}, Body(5))));
  EXPECT_EQ(at(kCarol, 1).size(), 1u);
  EXPECT_EQ(Slurp("target"), "keep");
  EXPECT_EQ(bodyFiles(), 0);
  RemoveStaleSpoolFile();
  EXPECT_FALSE(spoolExists());
  // A server that ended mid-relay left the spool files of its notes.
  std::string left;
  int fd = CreateTemporaryFile(kSpoolFileName, &left);
  ASSERT_GE(fd, 0);
  ::close(fd);
  RemoveTemporaryFiles("");
  EXPECT_EQ(bodyFiles(), 0);
}

}  // namespace
}  // namespace ostrel::server
