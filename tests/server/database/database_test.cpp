// The machine database: files written from uploads, items read back, the two
// machine answers, the load into the system list, and the four requests over
// loopback. Reports are written here by hand, byte by byte.
#include "server/database.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <set>
#include <stop_token>
#include <thread>

#include "golden.h"
#include "platform/atomicfile.h"
#include "platform/netsettings.h"
#include "protocol/codes.h"
#include "protocol/machinereport.h"
#include "server/config.h"
#include "server/init.h"
#include "server/ping.h"
#include "server/reqserv.h"
#include "server/ready.h"
#include "server/syslist.h"
#include "server/server_fixture.h"

namespace ostrel::server {
namespace {

using testing::Addr;
using testing::Exchange;
using testing::ListenerTest;
using testing::ServerDirTest;
using testing::Slurp;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The console's poll port of this test process: a socket bound before the
// server's settings are first read, so the status pass's datagrams come here
// and never to a real console.
const Socket& ConsolePort() {
  static Socket s = [] {
    Socket sock = OpenUdp(0, false);
    ::setenv("OSTREL_CLIENT_POLL_PORT", std::to_string(LocalPort(sock)).c_str(), 1);
    return sock;
  }();
  return s;
}
const bool kConsolePortSet = (ConsolePort(), true);

Bytes Hex(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

// A hardware block of 68 bytes: processor "x86", "", "", count 1, memory 0,
// OS "Debian", versions 0, five empty texts, IP "127.0.0.1", name "pc1",
// user "", no drives, no printers, up time "", no device classes.
const Bytes kHardware = Cat({
    Hex({0x03, 0x00, 'x', '8', '6', 0x00, 0x00, 0x00, 0x00}),
    Hex({0x01, 0x00, 0x00, 0x00, 0x00, 0x00}),
    Hex({0x06, 0x00, 'D', 'e', 'b', 'i', 'a', 'n'}),
    Hex({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    Hex({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    Hex({0x09, 0x00, '1', '2', '7', '.', '0', '.', '0', '.', '1'}),
    Hex({0x03, 0x00, 'p', 'c', '1'}),
    Hex({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
});
// The whole report: 2 blocks, H = 0x44, the block, S = 2, no software: 76 bytes.
const Bytes kReport = Cat({Hex({0x02, 0x00, 0x44, 0x00}), kHardware, Hex({0x02, 0x00, 0x00, 0x00})});
// Its machine file: L = 0x4C, then the report.
const Bytes kFile = Cat({Hex({0x4C, 0x00}), kReport});

// A report whose hardware block stops after the OS name.
const Bytes kReportWithoutAddress =
    Cat({Hex({0x02, 0x00, 0x16, 0x00}), Hex({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0}),
         Hex({0x08, 0x00, 'W', 'i', 'n', 'd', 'o', 'w', 's', '9'}), Hex({0x02, 0x00, 0x00, 0x00})});

// kHardware with another operating system, address and machine name.
Bytes HardwareWith(const std::string& os, const std::string& ip, const std::string& name) {
  auto str = [](const std::string& text) { return ByteWriter().str16(text).take(); };
  return Cat({Hex({0x03, 0x00, 'x', '8', '6', 0x00, 0x00, 0x00, 0x00}), Hex({0x01, 0x00, 0x00, 0x00, 0x00, 0x00}),
              str(os), Bytes(12, 0), Bytes(10, 0), str(ip), str(name), Bytes(7, 0)});
}
// A report of that hardware block and an empty software block.
Bytes ReportWith(const Bytes& hardware) {
  return ByteWriter().u16(2).u16(static_cast<std::uint16_t>(hardware.size())).raw(hardware).u16(2).u16(0).take();
}
// The longest machine name there is, one per number.
std::string Name15(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "m%014d", i);
  return name;
}

void Put(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
Bytes Read(const std::string& path) {
  std::string s = Slurp(path);
  return Bytes(s.begin(), s.end());
}
Bytes FileOf(const Bytes& report) {
  ByteWriter f;
  f.u16(static_cast<std::uint16_t>(report.size())).raw(report);
  return f.take();
}

// Answers every ping with a fixed outcome, or is not available at all; a
// pass may ping from several threads.
class FakePinger : public Pinger {
 public:
  bool can = true;
  std::map<std::uint32_t, std::uint16_t> answers;
  std::vector<std::uint32_t> pinged;
  bool available() override { return can; }
  std::uint16_t ping(std::uint32_t addr) override {
    std::lock_guard lock(mutex_);
    pinged.push_back(addr);
    auto it = answers.find(addr);
    return it == answers.end() ? PING_NO_ANSWER : it->second;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return pinged.size();
  }

 private:
  std::mutex mutex_;
};

// Fresh settings and system list, and an empty database "db" in the scratch
// directory.
void UseEmptyDatabase() {
  InitializeData();
  Settings().databasePath = "db\\";
  fs::create_directory("db");
}

class DatabaseTest : public ServerDirTest {
 protected:
  void SetUp() override {
    ServerDirTest::SetUp();
    UseEmptyDatabase();
  }
  // One machine at a time, at once: the machines are pinged in list order.
  StatusPass Pass() {
    StatusPass pass;
    pass.pinger = &pinger;
    pass.askState = [this](std::uint32_t addr) { asked.push_back(addr); };
    pass.pace = {1, {}, {}};
    return pass;
  }
  // An upload's write, named as the system list files the peer.
  static void Upload(std::uint32_t peer, const Bytes& report) {
    Write2Database(peer, SysList().GetSystemNameByIP(peer), report);
  }
  FakePinger pinger;
  std::vector<std::uint32_t> asked;
};

// ---- Write2Database ------------------------------------------------------------

TEST_F(DatabaseTest, UploadIsStoredUnderTheListNameAndReplacedWhole) {
  SysList().InsertToSystemList("PC1", {Addr("10.0.0.1")}, SYS_CLIENT_RUNNING, "", "");
  Upload(Addr("10.0.0.1"), kReport);
  EXPECT_EQ(Read("db/pc1"), kFile);
  Upload(Addr("10.0.0.1"), Hex({0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Read("db/pc1"), Hex({0x04, 0x00, 0x01, 0x00, 0x00, 0x00}));
  Upload(Addr("10.0.0.1"), {});  // an empty report: the length word alone, no error
  EXPECT_EQ(Read("db/pc1"), Hex({0x00, 0x00}));
  EXPECT_EQ(logText(Log::Error), "");
  for (const auto& e : fs::directory_iterator("db")) EXPECT_FALSE(IsTemporaryName(e.path().filename().string()));
}

TEST_F(DatabaseTest, UploadFromAnUnlistedAddressStoresNothing) {
  SysList().InsertToSystemList("pc1", {Addr("10.0.0.1"), Addr("10.0.0.2")}, SYS_CLIENT_RUNNING, "", "");
  Upload(Addr("10.0.0.2"), kReport);  // only a second address
  EXPECT_TRUE(fs::is_empty("db"));
  EXPECT_NE(logText(Log::Error).find("File = database.cpp -- Line = "), std::string::npos);
  EXPECT_NE(logText(Log::Error).find("Write2Database failed for (10.0.0.2) ***\n"), std::string::npos);
}

TEST_F(DatabaseTest, AFileWrittenInAnotherCaseIsTheMachinesFile) {
  Put("db/PC1", kFile);
  SysList().InsertToSystemList("pc1", {Addr("10.0.0.1")}, SYS_CLIENT_RUNNING, "", "");
  Upload(Addr("10.0.0.1"), Hex({0x00, 0x00}));
  EXPECT_EQ(Read("db/PC1"), Hex({0x02, 0x00, 0x00, 0x00}));
  EXPECT_FALSE(fs::exists("db/pc1"));
}

TEST_F(DatabaseTest, AListNameThatIsNoFileNameIsNeverWritten) {
  SysList().InsertToSystemList("..", {Addr("10.0.0.1")}, SYS_CLIENT_RUNNING, "", "");
  Upload(Addr("10.0.0.1"), kReport);
  EXPECT_TRUE(fs::is_empty("db"));
  EXPECT_NE(logText(Log::Error).find("Unable to open database file for writing"), std::string::npos);
}

// ---- The server's own files -------------------------------------------------------

// With the database in the working folder, a machine named like one of the
// server's files must neither replace it nor have it read back as its report.
TEST_F(DatabaseTest, AMachineNamedAfterAServerFileHasNoFile) {
  Settings().databasePath.clear();
  Settings().logPath.clear();
  const char* owns[] = {"passwd", "SWINFO", "alerts", "server.conf", "KfOaKpEy", "~kvalert.tmp",
                        "error.log", "Server.Log", "client.log", "msg.log"};
  std::uint32_t addr = Addr("10.0.0.1");
  for (const char* name : owns) {
    SCOPED_TRACE(name);
    Put(name, Hex({0x01, 0x00, 0x7A}));
    SysList().clear();
    SysList().InsertToSystemList(name, {addr}, SYS_CLIENT_RUNNING, "", "");
    Upload(addr, kReport);
    EXPECT_EQ(Read(name), Hex({0x01, 0x00, 0x7A}));
    EXPECT_EQ(ConstructInfoBuffer(name), Hex({0x08, 0x20, 0x00, 0x00}));
    EXPECT_FALSE(IsMachineFileName(name));
  }
  // Nor do they count as machine files of the folder.
  Put("pc1", kFile);
  auto names = MachineFileNames();
  ASSERT_TRUE(names);
  EXPECT_NE(std::find(names->begin(), names->end(), "pc1"), names->end());
  for (const std::string& name : *names) EXPECT_FALSE(IsServerFileName(name)) << name;
  EXPECT_TRUE(IsMachineFileName("passwd2"));
}

TEST_F(DatabaseTest, ADatabasePathBesideTheServersFilesIsRefused) {
  fs::create_directory("log");
  fs::create_directory_symlink(dir_, "here");
  struct Case {
    const char* database;
    const char* log;
    bool mixes;
  } cases[] = {
      {"", "log\\", true},      {".\\", "", true},         {"here\\", "log\\", true},
      {"log\\", "log\\", true}, {".\\log\\", ".\\log", true}, {"db\\", "", false},
      {"db\\", "log\\", false}, {"..\\", "", false},
  };
  for (const Case& c : cases) {
    Settings().databasePath = c.database;
    Settings().logPath = c.log;
    EXPECT_EQ(DatabasePathMixesServerFiles(), c.mixes) << c.database << " " << c.log;
  }
  Settings().databasePath = dir_.string();  // the working folder by its full path
  Settings().logPath = "log\\";
  EXPECT_TRUE(DatabasePathMixesServerFiles());
  Settings().databasePath.clear();
  EXPECT_EXIT(CheckDatabasePath(), ::testing::ExitedWithCode(1), "");
  Settings().databasePath = "db\\";
  CheckDatabasePath();  // a folder of its own: start-up goes on
}

// ---- GetInfoFromBuffer ---------------------------------------------------------

TEST_F(DatabaseTest, ItemsOfAStoredReport) {
  Put("db/pc1", kFile);
  Put("db/old", FileOf(kReportWithoutAddress));
  struct Case {
    const char* file;
    std::uint16_t item;
    std::uint8_t result;
    std::optional<std::string> text;
  } cases[] = {
      {"db/pc1", INFO_SYSTEM_NAME, 0, "pc1"},     {"db/pc1", INFO_OS_NAME, 0, "Debian"},
      {"db/pc1", INFO_IP_ADDRESS, 0, "127.0.0.1"}, {"db/pc1", 0x5004, 0, std::nullopt},
      {"db/old", INFO_OS_NAME, 0, "Windows9"},    {"db/old", INFO_IP_ADDRESS, 0, std::nullopt},
      {"db/none", INFO_OS_NAME, 255, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string> text = "stale";
    EXPECT_EQ(GetInfoFromBuffer(c.file, c.item, text), c.result) << c.file << " " << c.item;
    EXPECT_EQ(text, c.text) << c.file << " " << c.item;
  }
  EXPECT_EQ(logText(Log::Error), "");  // a machine without a file is normal
}

TEST_F(DatabaseTest, DamagedFilesAreAWarningNeverAStop) {
  Bytes truncated(kFile.begin(), kFile.begin() + 40);
  Bytes emptyBlock = FileOf(Hex({0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));
  for (const Bytes& damaged : {truncated, Hex({0x4C}), Bytes{}, emptyBlock}) {
    Put("db/bad", damaged);
    std::optional<std::string> text;
    EXPECT_EQ(GetInfoFromBuffer("db/bad", INFO_OS_NAME, text), 255);
    EXPECT_FALSE(text);
  }
  EXPECT_NE(logText(Log::Error).find(":Error in reading database file::"), std::string::npos);
  // A report stored empty has no items but is no damage.
  Put("db/empty", Hex({0x00, 0x00}));
  std::optional<std::string> text;
  EXPECT_EQ(GetInfoFromBuffer("db/empty", INFO_OS_NAME, text), 0);
  EXPECT_FALSE(text);
}

// ---- MACHINE_INFO ----------------------------------------------------------------

TEST_F(DatabaseTest, InfoReplies) {
  Put("db/pc1", kFile);
  Put("db/zero", Hex({0x00, 0x00}));
  Put("db/short", Hex({0x10, 0x00, 0x01}));
  Put("secret", kFile);  // outside the database directory
  const Bytes empty = Hex({0x08, 0x20, 0x00, 0x00});
  EXPECT_EQ(ConstructInfoBuffer("pc1"), Cat({Hex({0x08, 0x20}), kReport}));
  EXPECT_EQ(ConstructInfoBuffer("PC1"), Cat({Hex({0x08, 0x20}), kReport}));
  for (const char* name : {"nobody", "zero", "short", "", ".", "..", "../secret", "..\\secret", "c:secret",
                           "/etc/passwd", "db/pc1"})
    EXPECT_EQ(ConstructInfoBuffer(name), empty) << name;
  EXPECT_EQ(ConstructInfoBuffer(std::string("pc1\0x", 5)), empty);
}

TEST_F(DatabaseTest, TheLargestReportIsAnsweredWhole) {
  Bytes report(0xFFFF, 0x5A);
  Put("db/big", FileOf(report));  // FileOf cuts the length to 16 bits: FF FF
  Bytes reply = ConstructInfoBuffer("big");
  ASSERT_EQ(reply.size(), 0x10001u);
  EXPECT_EQ(reply[0], 0x08);
  EXPECT_EQ(reply[1], 0x20);
  EXPECT_EQ(reply.back(), 0x5A);
}

// ---- MACHINE_STATUS ----------------------------------------------------------------

TEST_F(DatabaseTest, StatusOfAnEmptyList) {
  EXPECT_EQ(ConstructStatusBuffer(Pass()), Hex({0x07, 0x20, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(DatabaseTest, StatusListsEveryMachineWithItsOsAndPingedState) {
  Put("db/pc1", kFile);
  SysList().InsertToSystemList("pc1", {Addr("10.0.0.1")}, SYS_CLIENT_RUNNING, "", "");
  SysList().InsertToSystemList("ab", {Addr("10.0.0.2")}, SYS_UP_NO_CLIENT, "", "");
  SysList().InsertToSystemList("zz", {Addr("10.0.0.3")}, SYS_UP_NO_CLIENT, "", "");
  pinger.answers = {{Addr("10.0.0.1"), SYS_UP_NO_CLIENT}, {Addr("10.0.0.2"), SYS_DOWN}};
  Bytes reply = ConstructStatusBuffer(Pass());
  EXPECT_EQ(reply, Cat({Hex({0x07, 0x20, 0x03, 0x00, 0x1F, 0x00}),
                        Hex({0x02, 0x00, 'a', 'b', 0x00, 0x00, 0x02, 0x40}),
                        Hex({0x03, 0x00, 'p', 'c', '1', 0x06, 0x00, 'D', 'e', 'b', 'i', 'a', 'n', 0x01, 0x40}),
                        Hex({0x02, 0x00, 'z', 'z', 0x00, 0x00, 0x02, 0x40})}));
  EXPECT_EQ(pinger.pinged, (std::vector<std::uint32_t>{Addr("10.0.0.2"), Addr("10.0.0.1"), Addr("10.0.0.3")}));
  EXPECT_EQ(asked, pinger.pinged);  // every machine's console is asked too
}

TEST_F(DatabaseTest, WithoutPingStatesAreLeftAsTheyAre) {
  SysList().InsertToSystemList("pc1", {Addr("10.0.0.1")}, SYS_CLIENT_RUNNING, "", "");
  pinger.can = false;
  Bytes reply = ConstructStatusBuffer(Pass());
  EXPECT_EQ(reply, Hex({0x07, 0x20, 0x01, 0x00, 0x09, 0x00, 0x03, 0x00, 'p', 'c', '1', 0x00, 0x00, 0x04, 0x10}));
  EXPECT_TRUE(pinger.pinged.empty());
  EXPECT_EQ(asked.size(), 1u);
}

// The reply's sizes are 16 bits wide. 3,000 machines of the longest names
// take 63,000 bytes, leaving 2,529 for operating systems: they go to the
// shortest, so a 2,000-byte one sorted first takes no room of 200 others.
TEST_F(DatabaseTest, AFullStatusReplyListsEveryMachineBeforeAnyOperatingSystem) {
  for (int i = 0; i < 3000; ++i) {
    std::string name = Name15(i);
    Put("db/" + name,
        FileOf(ReportWith(HardwareWith(i == 0 ? std::string(2000, 'L') : "Windows XP", "10.0.0.1", name))));
    SysList().InsertToSystemList(name, {Addr("10.0.0.1")}, SYS_UP_NO_CLIENT, "", "");
  }
  pinger.can = false;
  Bytes reply = ConstructStatusBuffer(Pass());
  ASSERT_LE(reply.size(), 65535u);
  EXPECT_EQ(LoadU16(&reply[2]), 3000);
  EXPECT_EQ(LoadU16(&reply[4]), 3000 * 21 + 252 * 10);
  ASSERT_EQ(reply.size(), 6u + LoadU16(&reply[4]));
  std::vector<std::string> withOs;
  ByteReader r(ByteView(reply).subspan(6));
  for (int i = 0; i < 3000; ++i) {
    std::string name = AsString(r.raw(r.u16())), os = AsString(r.raw(r.u16()));
    r.u16();
    ASSERT_EQ(name, Name15(i));
    if (!os.empty()) withOs.push_back(name);
  }
  ASSERT_EQ(withOs.size(), 252u);
  EXPECT_EQ(withOs.front(), Name15(1));
  EXPECT_EQ(withOs.back(), Name15(252));
  EXPECT_NE(logText(Log::Error).find("some machines are listed without their operating system"), std::string::npos);
}

// 3,200 machines of the longest names cannot all be listed: 3,120 fit. The
// ones heard from are listed first, then those that are down, in list order.
TEST_F(DatabaseTest, AStatusReplyTooSmallForEveryNameLeavesOutMachinesThatAreDown) {
  for (int i = 0; i < 3200; ++i)
    SysList().InsertToSystemList(Name15(i), {Addr("10.0.0.1")}, i >= 3100 ? SYS_UP_NO_CLIENT : SYS_DOWN, "", "");
  pinger.can = false;
  Bytes reply = ConstructStatusBuffer(Pass());
  EXPECT_EQ(LoadU16(&reply[2]), 3120);
  EXPECT_EQ(LoadU16(&reply[4]), 3120 * 21);
  ASSERT_EQ(reply.size(), 6u + 3120 * 21);
  std::vector<std::string> names;
  ByteReader r(ByteView(reply).subspan(6));
  for (int i = 0; i < 3120; ++i) {
    names.push_back(AsString(r.raw(r.u16())));
    r.raw(r.u16());
    r.u16();
  }
  EXPECT_EQ(names[3019], Name15(3019));
  EXPECT_EQ(names[3020], Name15(3100));  // 3020 to 3099 are down and left out
  EXPECT_EQ(names.back(), Name15(3199));
  EXPECT_NE(logText(Log::Error).find("machines that are down are left out"), std::string::npos);
}

// A file written before names were bounded names a machine no upload could
// name now: it is not entered, and nothing more is said of it.
TEST_F(DatabaseTest, AFileNamingATooLongMachineIsNotLoaded) {
  Put("db/pc1", FileOf(ReportWith(HardwareWith("Debian", "10.0.0.1", std::string(21836, 'a')))));
  Put("db/pc2", FileOf(ReportWith(HardwareWith("Debian", "10.0.0.2", "pc2"))));
  UploadDBToSystemList();
  UploadDBToSystemList();
  auto nodes = SysList().snapshot();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].sysname, "pc2");
  EXPECT_EQ(logText(Log::Error), "");
}

// ---- The database load ---------------------------------------------------------------

TEST_F(DatabaseTest, LoadEntersEveryReadableFileAsDown) {
  Put("db/pc1", kFile);                                  // pc1 at 127.0.0.1
  Put("db/old", FileOf(kReportWithoutAddress));          // no address item: skipped
  Put("db/broken", Hex({0x4C, 0x00, 0x02}));             // damaged: skipped with a warning
  Bytes badAddress = kFile;
  std::copy_n("999.0.0.1", 9, badAddress.begin() + 2 + 4 + 51);  // the IP text of kHardware
  Put("db/bad", badAddress);                             // not an address: skipped
  Put("db/" + std::string(kTempPrefix) + "x.123456", kFile);
  fs::create_directory("db/sub");
  SysList().InsertToSystemList("zz", {Addr("10.0.0.9")}, SYS_CLIENT_RUNNING, "", "");
  UploadDBToSystemList();
  auto nodes = SysList().snapshot();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].sysname, "pc1");
  EXPECT_EQ(nodes[0].ipaddrlist, (std::vector<std::uint32_t>{Addr("127.0.0.1")}));
  EXPECT_EQ(nodes[0].state, SYS_DOWN);
  EXPECT_EQ(nodes[1].state, SYS_CLIENT_RUNNING);
  EXPECT_NE(logText(Log::Error).find("Error in reading database file"), std::string::npos);
}

TEST_F(DatabaseTest, LoadKeepsTheAddressesOfAKnownMachineAndMarksItDown) {
  Put("db/pc1", kFile);
  SysList().InsertToSystemList("PC1", {Addr("10.0.0.1")}, SYS_CLIENT_RUNNING, "DOM", "desk");
  UploadDBToSystemList();
  auto nodes = SysList().snapshot();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].ipaddrlist, (std::vector<std::uint32_t>{Addr("10.0.0.1")}));
  EXPECT_EQ(nodes[0].state, SYS_DOWN);
  EXPECT_EQ(nodes[0].domainname, "DOM");
}

TEST_F(DatabaseTest, LoadWithoutADirectoryIsAWarning) {
  Settings().databasePath = "nothere\\";
  UploadDBToSystemList();
  EXPECT_TRUE(SysList().snapshot().empty());
  EXPECT_NE(logText(Log::Error).find(":No files in database::"), std::string::npos);
}

// ---- The requests over loopback ----------------------------------------------------------

const std::uint32_t kLoopback = Addr("127.0.0.1");

class RequestTest : public ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    UseEmptyDatabase();
    dns.names[kLoopback] = "pc1.example";
  }
  void TearDown() override {
    stopListener();
    SetSystemPinger(nullptr);
    ListenerTest::TearDown();
  }
  // Waits until the server has finished with the connection's request.
  void Settle() {
    for (int i = 0; i < 2000 && listener->activeConnections() > 0; ++i) std::this_thread::sleep_for(5ms);  // ten seconds at most
  }
};

// Sends the request and reads the reply until the server closes, as a
// console does: without closing its own side first, which would say that it
// has left.
Bytes Ask(std::uint16_t port, const Bytes& request) {
  Socket s = ConnectTcp({kLoopback, port}, 2000);
  EXPECT_TRUE(s);
  SendAll(s, request.data(), request.size());
  SetIoTimeouts(s, 20000);
  Bytes reply;
  std::uint8_t buf[16384];
  for (long n; (n = ::recv(s.fd(), buf, sizeof buf, 0)) > 0;) reply.insert(reply.end(), buf, buf + n);
  return reply;
}

// Counts pings, each answered after a few milliseconds.
class CountingPinger : public Pinger {
 public:
  std::atomic<int> pings{0};
  bool available() override { return true; }
  std::uint16_t ping(std::uint32_t) override {
    ++pings;
    std::this_thread::sleep_for(5ms);
    return SYS_UP_NO_CLIENT;
  }
};

TEST_F(RequestTest, AnUploadIsStoredExactlyAndTheMachineMarkedRunning) {
  SysList().InsertToSystemList("pc1", {kLoopback}, SYS_DOWN, "", "");
  // GETSYSINFO, 2 parts: the hardware block, then a software block of length 0.
  Bytes upload = Cat({Hex({0x02, 0x10, 0x02, 0x00, 0x44, 0x00}), kHardware, Hex({0x00, 0x00})});
  EXPECT_EQ(Exchange(port, upload), Bytes{});
  Settle();
  EXPECT_EQ(Read("db/pc1"), Cat({Hex({0x4A, 0x00, 0x02, 0x00, 0x44, 0x00}), kHardware, Hex({0x00, 0x00})}));
  EXPECT_EQ(SysList().snapshot()[0].state, SYS_CLIENT_RUNNING);
  EXPECT_NE(logText(Log::Client).find("GETSYSINFO request; Client = 127.0.0.1\n"
                                      "Client sending SYSINFO. IP address = 127.0.0.1; Time = "),
            std::string::npos);
}

// The name the list re-files the machine under is the name of its file.
TEST_F(RequestTest, AnUploadFromARenamedMachineIsStoredUnderItsNewName) {
  SysList().InsertToSystemList("oldname", {kLoopback}, SYS_DOWN, "", "");
  Exchange(port, Cat({Hex({0x02, 0x10, 0x01, 0x00, 0x02, 0x00}), Hex({0x00, 0x00})}));
  Settle();
  EXPECT_EQ(Read("db/pc1"), Hex({0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_FALSE(fs::exists("db/oldname"));
  ASSERT_EQ(SysList().snapshot().size(), 1u);
  EXPECT_EQ(SysList().snapshot()[0].sysname, "pc1");
}

TEST_F(RequestTest, RefusedUploadsChangeNothing) {
  Put("db/pc1", kFile);
  SysList().InsertToSystemList("pc1", {kLoopback}, SYS_DOWN, "", "");
  // No parts; parts adding up past 65535 bytes (checked before anything is
  // read or allocated); a part cut short by the peer.
  Bytes oversized = Cat({Hex({0x02, 0x10, 0x02, 0x00, 0xF0, 0xFF}), Bytes(0xFFF0, 0x41), Hex({0x10, 0x00})});
  for (const Bytes& upload : {Hex({0x02, 0x10, 0x00, 0x00}), oversized, Hex({0x02, 0x10, 0x01, 0x00, 0x10, 0x00, 1})}) {
    Exchange(port, upload);
    Settle();
    EXPECT_EQ(Read("db/pc1"), kFile);
    EXPECT_EQ(SysList().snapshot()[0].state, SYS_DOWN);
  }
  std::string errors = logText(Log::Error);
  EXPECT_NE(errors.find("Report upload without parts refused:127.0.0.1:"), std::string::npos);
  EXPECT_NE(errors.find("Report upload larger than 65535 bytes refused:127.0.0.1:"), std::string::npos);
  EXPECT_NE(errors.find("Unable to read buffer length:127.0.0.1:"), std::string::npos);
}

TEST_F(RequestTest, UploadsAndStateReportsAreServedBeforeReady) {
  Ready().resetForTests();
  SysList().InsertToSystemList("pc1", {kLoopback}, SYS_DOWN, "", "");
  Exchange(port, Cat({Hex({0x02, 0x10, 0x01, 0x00, 0x02, 0x00}), Hex({0x00, 0x00})}));
  Settle();
  EXPECT_EQ(Read("db/pc1"), Hex({0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00}));
  SysList().ModifySystemState(kLoopback, SYS_DOWN);
  Exchange(port, Hex({0x03, 0x10, 0x04, 0x10}));
  Settle();
  EXPECT_EQ(SysList().snapshot()[0].state, SYS_CLIENT_RUNNING);
}

TEST_F(RequestTest, StateReports) {
  SysList().InsertToSystemList("pc1", {kLoopback}, SYS_DOWN, "", "");
  Exchange(port, Hex({0x03, 0x10, 0x01, 0x40}));
  Settle();
  EXPECT_EQ(SysList().snapshot()[0].state, SYS_DOWN);
  EXPECT_NE(logText(Log::Error).find("Invalid message received from IP = 127.0.0.1\n"), std::string::npos);
  Exchange(port, Hex({0x03, 0x10, 0x04, 0x10}));
  Settle();
  EXPECT_EQ(SysList().snapshot()[0].state, SYS_CLIENT_RUNNING);
  EXPECT_NE(logText(Log::Client).find("Client running. SystemName = pc1 Time = "), std::string::npos);
}

TEST_F(RequestTest, MachineInfoGoldenReplies) {
  Put("db/pc1", kFile);
  EXPECT_EQ(Exchange(port, Hex({0x08, 0x20, 0x03, 0x00, 'P', 'C', '1'})), Cat({Hex({0x08, 0x20}), kReport}));
  EXPECT_EQ(Exchange(port, Hex({0x08, 0x20, 0x03, 0x00, 'p', 'c', '2'})), Hex({0x08, 0x20, 0x00, 0x00}));
  EXPECT_EQ(Exchange(port, Hex({0x08, 0x20, 0x06, 0x00, '.', '.', '/', 'p', 'c', '1'})),
            Hex({0x08, 0x20, 0x00, 0x00}));
  EXPECT_EQ(Exchange(port, Hex({0x08, 0x20, 0x05, 0x00, 'p'})), Bytes{});  // name cut short: closed
  EXPECT_NE(logText(Log::Client).find("Client(127.0.0.1) requested info of client = PC1\n"), std::string::npos);
}

// A requested name of control bytes, each four bytes once escaped, costs the
// client log one line of bounded length.
TEST_F(RequestTest, AHugeRequestedNameCostsTheClientLogABoundedLine) {
  Bytes request = Hex({0x08, 0x20, 0xFF, 0xFF});
  request.resize(request.size() + 0xFFFF, 0x01);
  std::size_t before = logText(Log::Client).size();
  EXPECT_EQ(Exchange(port, request), Hex({0x08, 0x20, 0x00, 0x00}));
  std::string added = logText(Log::Client).substr(before);
  EXPECT_LT(added.size(), 1200u);
  EXPECT_NE(added.find("\\x01\\x01... (65535 bytes)\n"), std::string::npos) << added;
}

// Each failure names the handler and the line where the request failed,
// whatever helper the module might report through.
TEST_F(RequestTest, ARequestCutShortIsRecordedWhereItFailed) {
  struct Case {
    Bytes request;
    const char* function;
    const char* message;
  };
  const Case cases[] = {
      {Hex({0x02, 0x10}), "HandleReportUpload", "Unable to read count of buffers"},
      {Hex({0x02, 0x10, 0x01, 0x00}), "HandleReportUpload", "Unable to read buffer length"},
      {Hex({0x02, 0x10, 0x01, 0x00, 0x04, 0x00, 'a'}), "HandleReportUpload", "Unable to read buffer length"},
      {Hex({0x03, 0x10}), "HandleStateReport", "Unable to read response"},
      {Hex({0x08, 0x20}), "HandleMachineInfo", "Unable to read system name length"},
      {Hex({0x08, 0x20, 0x05, 0x00, 'p'}), "HandleMachineInfo", "Unable to read system name length"},
  };
  std::set<std::string> places;
  for (const Case& c : cases) {
    std::size_t before = logText(Log::Error).size();
    EXPECT_EQ(Exchange(port, c.request), Bytes{});
    std::smatch m;
    std::string log = logText(Log::Error).substr(before);
    ASSERT_TRUE(std::regex_search(log, m, std::regex("(\\w+):database\\.cpp:([0-9]+):" + std::string(c.message) +
                                                      ":127\\.0\\.0\\.1:")))
        << c.function << ": " << log;
    EXPECT_EQ(m[1], c.function);
    places.insert(m[2]);
  }
  // The two short reads of each request fail at lines of their own.
  EXPECT_EQ(places.size(), std::size(cases));
}

TEST_F(RequestTest, MachineStatusOfAnEmptyList) {
  EXPECT_EQ(Ask(port, Hex({0x07, 0x20})), Hex({0x07, 0x20, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_NE(logText(Log::Client).find("Client(127.0.0.1) requested for Machine status of all machines.\n"),
            std::string::npos);
}

TEST_F(RequestTest, MachineStatusSeesARunningConsoleAnswer) {
  // The test plays pc1's console: it answers the status pass's GETSYSSTATE
  // on a connection of its own.
  Put("db/pc1", kFile);
  std::jthread console([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      Datagram d = ReceiveCode(ConsolePort(), 50);
      if (d.status == RecvStatus::Code && d.code == GETSYSSTATE) Exchange(port, Hex({0x03, 0x10, 0x04, 0x10}));
    }
  });
  Bytes reply = Ask(port, Hex({0x07, 0x20}));
  // The database load entered pc1 as down; the console's answer made it running.
  EXPECT_EQ(reply, Cat({Hex({0x07, 0x20, 0x01, 0x00, 0x0F, 0x00}),
                        Hex({0x03, 0x00, 'p', 'c', '1', 0x06, 0x00, 'D', 'e', 'b', 'i', 'a', 'n', 0x04, 0x10})}));
}

// Requesters that send MACHINE_STATUS and close at once start passes that
// stop at once: the pings of 500 machines are not spent on them. One that
// waits still has every machine.
TEST_F(RequestTest, MachineStatusRequestersThatLeaveCostNoPings) {
  CountingPinger pinger;
  SetSystemPinger(&pinger);
  for (int i = 0; i < 500; ++i)
    SysList().InsertToSystemList("pc" + std::to_string(i), {htonl(0x7F010000u + i + 1)}, SYS_DOWN, "", "");
  for (int i = 0; i < 8; ++i) {
    Socket s = ConnectTcp({kLoopback, port}, 2000);
    SendAll(s, Hex({0x07, 0x20}).data(), 2);
  }
  // Each is answered nothing, and says so.
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return testing::Occurrences(logText(Log::Error), "Unable to send status of machines:127.0.0.1:") == 8; }));
  Settle();
  EXPECT_LT(pinger.pings, 64);
  const int spent = pinger.pings;
  Bytes reply = Ask(port, Hex({0x07, 0x20}));
  ASSERT_GE(reply.size(), 6u);
  EXPECT_EQ(LoadU16(&reply[2]), 500);
  EXPECT_EQ(pinger.pings, spent + 500);
}

// A requester the listener cut for a newcomer stops waiting at once, like
// one that left, though its peer is still there.
TEST_F(RequestTest, AMachineStatusRequesterCutForANewcomerCostsNoPings) {
  CountingPinger pinger;
  SetSystemPinger(&pinger);
  for (int i = 0; i < 500; ++i)
    SysList().InsertToSystemList("pc" + std::to_string(i), {htonl(0x7F010000u + i + 1)}, SYS_DOWN, "", "");
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Socket peer(fds[1]);
  std::stop_source cut;
  cut.request_stop();
  Connection conn;
  conn.sock = Socket(fds[0]);
  conn.cut = cut.get_token();
  HandleMachineStatus(conn);
  EXPECT_LT(pinger.pings, 64);
  EXPECT_EQ(testing::Occurrences(logText(Log::Error), "Unable to send status of machines"), 0)
      << "a cut is recorded as the cut";
}

// An upload whose report names its machine longer than any machine is named
// is refused with one record: nothing is stored, and its name is never listed.
TEST_F(RequestTest, AnUploadNamingATooLongMachineIsRefused) {
  const struct {
    std::size_t length;
    bool stored;
  } cases[] = {{15, true}, {16, false}, {21836, false}};
  std::size_t refused = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    fs::remove("db/pc1");
    SysList().clear();
    SysList().InsertToSystemList("pc1", {kLoopback}, SYS_DOWN, "", "");
    Bytes report = ReportWith(HardwareWith("Debian", "127.0.0.2", std::string(c.length, 'a')));
    Exchange(port, Cat({Hex({0x02, 0x10}), report}));
    Settle();
    EXPECT_EQ(fs::exists("db/pc1"), c.stored);
    EXPECT_EQ(SysList().snapshot()[0].state, c.stored ? SYS_CLIENT_RUNNING : SYS_DOWN);
    refused += c.stored ? 0 : 1;
    EXPECT_EQ(testing::Occurrences(logText(Log::Error), "Report upload naming a machine longer than 15 bytes refused"),
              refused);
    UploadDBToSystemList();
    EXPECT_EQ(SysList().snapshot().size(), c.stored ? 2u : 1u);
  }
}

}  // namespace
}  // namespace ostrel::server
