/*
 * Tests the licence-alert path: filling the RTF alert note, reading, creating and updating the
 * alert settings file, posting the note through a fake server, and the timing of the daily
 * violation check. A global test environment brings up that server on loopback ports and puts the
 * ports into environment variables before any test runs. The handler tests run AlertHandler on a
 * second thread while the test thread accepts the posted message and splits it with Parse.
 * AlertFileTest writes hand-built settings files laid out by File, and the schedule tests drive
 * ViolationSchedule with a fake clock and counting callbacks.
 */
#include "server/alerts.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <thread>

#include "licence_fixture.h"
#include "platform/hostname.h"
#include "protocol/codes.h"
#include "server/server.h"

namespace ostrel::server {
namespace {

using namespace testing;

// A server as Driftcard sees it: answers API_POLL on a UDP port and takes
// API_MESSAGE on a TCP port, both on loopback, named through the environment
// before anything reads the network settings.
class FakeOstrelServer : public ::testing::Environment {
 public:
  // Both sockets are bound to port 0 in SetUp, so the system picks free ports; their real numbers
  // are read back with LocalPort.
  Socket udp, tcp;
  std::thread poller;

  void SetUp() override {
    // The poll socket is opened before the environment variables are set, because their values are
    // its port and the TCP port.
    udp = OpenUdp(0, false);
    tcp = BindTcp(0);
    ASSERT_TRUE(udp && tcp);
    // A backlog of 8 lets the handler connect before NextNote reaches accept, since the two run on
    // different threads.
    ASSERT_EQ(::listen(tcp.fd(), 8), 0);
    ::setenv("OSTREL_SERVER_POLL_PORT", std::to_string(LocalPort(udp)).c_str(), 1);
    ::setenv("OSTREL_SERVER_REQUEST_PORT", std::to_string(LocalPort(tcp)).c_str(), 1);
    ::setenv("OSTREL_BROADCAST_ADDR", "127.255.255.255", 1);
    // The poller answers each API_POLL datagram with API_POLL_REPLY to its sender and ignores
    // every other datagram; it only leaves the loop when the wake descriptor fires.
    poller = std::thread([this] {
      for (;;) {
        Datagram d = ReceiveCode(udp, -1, &wake);
        if (d.status == RecvStatus::Woken) return;
        if (d.status == RecvStatus::Code && d.code == API_POLL) SendCode(udp, d.from, API_POLL_REPLY);
      }
    });
  }
  void TearDown() override {
    // The wake must come before the join: the receive waits on the socket and the wake, and the
    // loop returns only on Woken, so joining first would never finish.
    wake.signal();
    poller.join();
  }
  // The next note posted to the TCP port, whole.
  Bytes NextNote() {
    // Blocks until the code under test connects, then reads until the peer closes or the socket
    // timeout ends the wait, so one call returns exactly one note.
    Socket s(::accept(tcp.fd(), nullptr, nullptr));
    SetIoTimeouts(s, 5000);
    Bytes all;
    std::uint8_t buf[4096];
    long n;
    while ((n = ::recv(s.fd(), buf, sizeof buf, 0)) > 0) all.insert(all.end(), buf, buf + n);
    return all;
  }
  WakeFd wake;
};

// Registering during static initialisation means the environment's SetUp runs before every test;
// the returned pointer is kept so tests can call NextNote.
FakeOstrelServer* const g_server =
    static_cast<FakeOstrelServer*>(::testing::AddGlobalTestEnvironment(new FakeOstrelServer));

const char kOfficeNote[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\froman\\fprq13\\fcharset0 Times New Roman;}"
    "{\\f1\\fswiss\\fcharset0 Arial;}}{\\colortbl ;\\red0\\green0\\blue0;}\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20 Hello,\\par\n"
    "This is to alert you that the number of installations has exceeded the alert limit for:\\par\n"
    "\\par\n"
    "Software: \\b Office\\b0\\par\n"
    "Number of Licences: \\b 1\\b0\\par\n"
    "Number of installations: \\b 2\\b0\\par\n"
    "Alert limit: \\b 1\\b0\\par\n"
    "\\par\n"
    "Regards,\\par\n"
    "AutoAlert\\par\n"
    "from OstrelServer\\par\n"
    "\\par\n"
    "PS: This is an automated note. \\b DO NOT REPLY\\b0\\par\n"
    "\\cf0\\f1\\par\n"
    "}";

TEST(AlertNote, FilledTemplate) {
  // The template is 544 characters; "Office" for %s and one digit per %d.
  EXPECT_EQ(sizeof kOfficeNote - 1, 544u - 2 + 6 - 3);
  EXPECT_EQ(BuildAlertNote("Office", 1, 2, 1), kOfficeNote);
}

TEST(AlertNote, NumbersAndEscapedNames) {
  // The three numbers are signed decimals: unlimited licences read "-1".
  std::string note = BuildAlertNote("Tool {x}\\y\x01\xe9", kUnlimitedLicences, 3000000000u, 4);
  EXPECT_NE(note.find("Software: \\b Tool \\{x\\}\\\\y\\'01\\'e9\\b0\\par\n"), std::string::npos);
  EXPECT_NE(note.find("Number of Licences: \\b -1\\b0\\par\n"), std::string::npos);
  // 3000000000 is printed as a signed 32-bit value: 3000000000 - 4294967296 = -1294967296.
  EXPECT_NE(note.find("Number of installations: \\b -1294967296\\b0\\par\n"), std::string::npos);
  EXPECT_NE(note.find("Alert limit: \\b 4\\b0\\par\n"), std::string::npos);
  std::string longName(2000, 'n');
  // A 2000-character name must appear whole, so the note is not limited to a fixed-size buffer.
  EXPECT_NE(BuildAlertNote(longName, 1, 2, 1).find(longName), std::string::npos);
}

class AlertFileTest : public ServerDirTest {
 protected:
  void Write(const Bytes& b) {
    std::FILE* f = std::fopen("alerts", "wb");
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  Bytes Read() {
    std::string s = Slurp("alerts");
    return Bytes(s.begin(), s.end());
  }
  static Bytes File(std::string_view notes, std::uint32_t type) {
    // Layout of a settings file: four zero bytes, the note recipients as a counted string, a
    // counted mail address, the mail type as four bytes with the value in the low byte, then the
    // counted SMTP server and sender.
    return Cat({Hex("00000000"), Counted(notes), Counted("m@x"), Bytes{static_cast<std::uint8_t>(type), 0, 0, 0},
                Counted("smtp"), Counted("me@x")});
  }
};

TEST_F(AlertFileTest, CreatedWithDefaults) {
  EXPECT_EQ(IsAlertInfoFilePresent("alerts"), 0);
  InitializeAlertInfoFile();
  // The defaults follow the File layout, with this computer's name as the note recipient and mail
  // type 0.
  Bytes golden = Cat({Hex("00000000"), Counted(ComputerName()),
                      Hex("1900 61646d696e6973747261746f72406578616d706c652e636f6d"), Hex("00000000"),
                      Hex("1000 6d61696c2e6578616d706c652e636f6d"),
                      Hex("1800 6f737472656c736572766572406578616d706c652e636f6d")});
  EXPECT_EQ(Read(), golden);
  EXPECT_EQ(IsAlertInfoFilePresent("alerts"), 1);
  ::unlink("alerts");
  ::mkdir("alerts", 0755);
  EXPECT_EQ(IsAlertInfoFilePresent("alerts"), ERR_FAILED);
  InitializeAlertInfoFile();  // a directory is left alone
  // A directory at the path is logged as an error rather than replaced.
  EXPECT_NE(logText(Log::Error).find("Alert Info file exist as a directory"), std::string::npos);
}

TEST_F(AlertFileTest, ReadAndUpdateRules) {
  Write(File("pc1;pc2", 1));
  AlertInfo info;
  ASSERT_EQ(ReadFromAlertInfoFile("alerts", info), 0);
  EXPECT_EQ(info.noteRecipients, "pc1;pc2");
  EXPECT_EQ(info.mailType, 1u);
  EXPECT_EQ(info.smtpServer, "smtp");

  AlertInfo changed = info;
  changed.noteRecipients = "pc3";
  // An update rewrites the whole file; only the note recipients differ in the expected bytes.
  ASSERT_EQ(UpdateAlertInfoFile("alerts", changed), 0);
  EXPECT_EQ(Read(), File("pc3", 1));

  // Any empty text field: nothing changes and no temporary file is left.
  for (std::string AlertInfo::*field : {&AlertInfo::noteRecipients, &AlertInfo::mailRecipients,
                                         &AlertInfo::smtpServer, &AlertInfo::displayEmail}) {
    AlertInfo empty = changed;
    empty.*field = "";
    // Each empty text field is refused and the file stays byte-for-byte as the last good update
    // wrote it.
    EXPECT_EQ(UpdateAlertInfoFile("alerts", empty), ERR_FAILED);
    EXPECT_EQ(Read(), File("pc3", 1));
  }
  int entries = 0;
  // Counting names that contain "alerts" catches a temporary copy left beside the file by a
  // refused update; only the file itself may remain.
  for (auto& e : fs::directory_iterator(".")) entries += e.path().filename().string().find("alerts") != std::string::npos;
  EXPECT_EQ(entries, 1);
  EXPECT_NE(logText(Log::Error).find("Unable to read from control - note rcpts"), std::string::npos);
}

TEST_F(AlertFileTest, DamagedFilesFailToRead) {
  Write(File("pc1", 2));
  AlertInfo info;
  EXPECT_EQ(ReadFromAlertInfoFile("alerts", info), ERR_FAILED);
  // Fields are filled in file order, so the note recipients are already set when the mail type is
  // found invalid.
  EXPECT_EQ(info.noteRecipients, "pc1");  // read before the failure
  EXPECT_NE(logText(Log::Error).find("Invalid mail type alert dialog"), std::string::npos);
  Bytes whole = File("pc1", 0);
  // Every shorter prefix, including the empty file at cut 0, must fail, so no field may be read
  // past the end of the data.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    Write(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ(ReadFromAlertInfoFile("alerts", info), ERR_FAILED) << cut;
  }
}

// Splits an API_MESSAGE into its to-list and its body.
struct PostedNote {
  std::string to, body;
};
PostedNote Parse(const Bytes& m) {
  // Reads a message code, skips four bytes, then takes three section lengths: header, a section
  // that is skipped, and body.
  ByteReader r(m);
  EXPECT_EQ(r.u16(), API_MESSAGE);
  r.u32();
  std::uint32_t h = r.u32(), c = r.u32(), d = r.u32();
  ByteReader header(r.raw(h));
  // In the header, a big-endian 16-bit value and one counted string come before the to-list.
  header.u16be();
  header.str16();
  PostedNote note;
  note.to = header.str16();
  r.skip(c);
  ByteView body = r.raw(d);
  note.body.assign(body.begin(), body.end());
  // Fails if any read ran past the end of the message.
  EXPECT_TRUE(r.ok());
  return note;
}

TEST_F(AlertFileTest, HandlerPostsToTheRecipients) {
  Write(File("pc1;pc2", 0));
  int result = -1;
  // The handler blocks while posting to the fake server, so it runs on its own thread and the test
  // thread accepts the note.
  std::thread alert([&] { result = AlertHandler("alerts", "Office", 1, 2, 1); });
  PostedNote note = Parse(g_server->NextNote());
  alert.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(note.to, "pc1;pc2");
  EXPECT_EQ(note.body, kOfficeNote);
}

TEST_F(AlertFileTest, HandlerResults) {
  Write(Cat({Hex("00000000"), Counted(""), Counted("m@x"), Hex("00000000"), Counted("smtp"), Counted("me@x")}));
  EXPECT_EQ(AlertHandler("alerts", "Office", 1, 2, 1), 0);  // nobody to tell: no search, no post
  // An invalid mail type still posts the note, then reports the file.
  Write(File("pc1", 2));
  int result = -1;
  std::thread alert([&] { result = AlertHandler("alerts", "Office", 1, 2, 1); });
  EXPECT_EQ(Parse(g_server->NextNote()).to, "pc1");
  alert.join();
  EXPECT_EQ(result, ERR_FAILED);
  ::unlink("alerts");
  EXPECT_EQ(AlertHandler("alerts", "Office", 1, 2, 1), ERR_FAILED);
}

// ---- The schedule of the violation thread ------------------------------------

TEST(ViolationSchedule, DailyCheckOnAMonotonicClock) {
  FakeClock clock;
  ViolationSchedule schedule(clock);
  int checks = 0, broadcasts = 0, result = 0;
  auto check = [&] { ++checks; return result; };
  auto broadcast = [&] { ++broadcasts; };
  using std::chrono::milliseconds;
  using std::chrono::seconds;

  // The first pass checks at once, then broadcasts.
  EXPECT_EQ(schedule.pass(check, broadcast), ViolationSchedule::kPassInterval);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(broadcasts, 1);
  // 86099 s later: no check.
  clock.advance(seconds(86099));
  schedule.pass(check, broadcast);
  EXPECT_EQ(checks, 1);
  // At 86100 s the check is due; the pass returns at once and the next one checks.
  clock.advance(seconds(1));
  // Returning zero asks for the next pass at once; that pass runs the check.
  EXPECT_EQ(schedule.pass(check, broadcast), milliseconds(0));
  EXPECT_EQ(broadcasts, 2);
  schedule.pass(check, broadcast);
  EXPECT_EQ(checks, 2);
  // A late pass (a day and more) still starts the check.
  clock.advance(seconds(200000));
  // After 200000 seconds, more than two intervals of 86100, only one check is started, not one for
  // each missed day.
  EXPECT_EQ(schedule.pass(check, broadcast), milliseconds(0));
  schedule.pass(check, broadcast);
  EXPECT_EQ(checks, 3);
  // A failed check is retried every pass, and no broadcast goes out until
  // a check has succeeded again.
  clock.advance(seconds(86100));
  // This due-detecting pass returns zero; the two passes after it each run a failing check, which
  // brings checks from 3 to 5.
  schedule.pass(check, broadcast);
  result = ERR_FAILED;
  int before = broadcasts;
  EXPECT_EQ(schedule.pass(check, broadcast), ViolationSchedule::kPassInterval);
  EXPECT_EQ(schedule.pass(check, broadcast), ViolationSchedule::kPassInterval);
  EXPECT_EQ(checks, 5);
  EXPECT_EQ(broadcasts, before);
  // A failed check leaves the check due, so every later pass retries it until one succeeds.
  EXPECT_TRUE(schedule.checkDue());
  result = 0;
  schedule.pass(check, broadcast);
  EXPECT_FALSE(schedule.checkDue());
  EXPECT_EQ(broadcasts, before + 1);
}

TEST(ViolationSchedule, NoBroadcastBeforeTheFirstGoodCheck) {
  FakeClock clock;
  ViolationSchedule schedule(clock);
  int broadcasts = 0;
  for (int pass = 0; pass < 3; ++pass)
    EXPECT_EQ(schedule.pass([] { return int{ERR_FAILED}; }, [&] { ++broadcasts; }), ViolationSchedule::kPassInterval);
  EXPECT_EQ(broadcasts, 0);
}

}  // namespace
}  // namespace ostrel::server
