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

// Answers every ping with a fixed outcome, or is not available at all.
class FakePinger : public Pinger {
 public:
  bool can = true;
  std::map<std::uint32_t, std::uint16_t> answers;
  std::vector<std::uint32_t> pinged;
  bool available() override { return can; }
  std::uint16_t ping(std::uint32_t addr) override {
    pinged.push_back(addr);
    auto it = answers.find(addr);
    return it == answers.end() ? PING_NO_ANSWER : it->second;
  }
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
  StatusPass Pass() {
    StatusPass pass;
    pass.pinger = &pinger;
    pass.askState = [this](std::uint32_t addr) { asked.push_back(addr); };
    pass.pause = [] {};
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

TEST_F(DatabaseTest, AStatusReplyStopsAtTheLastEntryThatFits) {
  // 300 machines with 250-byte names: 300 * 256 bytes would pass 65535.
  for (int i = 0; i < 300; ++i) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%03d", i);
    SysList().InsertToSystemList(prefix + std::string(247, 'm'), {Addr("10.0.0.1")}, SYS_DOWN, "", "");
  }
  pinger.can = false;
  Bytes reply = ConstructStatusBuffer(Pass());
  ASSERT_LE(reply.size(), 65535u);
  std::uint16_t n = LoadU16(&reply[2]), e = LoadU16(&reply[4]);
  EXPECT_EQ(n, 65529 / 256);  // whole entries only
  EXPECT_EQ(e, n * 256);
  EXPECT_EQ(reply.size(), 6u + e);
  EXPECT_NE(logText(Log::Error).find("Machine status reply is full"), std::string::npos);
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
  // Waits until the server has finished with the connection's request.
  void Settle() {
    for (int i = 0; i < 2000 && listener->activeConnections() > 0; ++i) std::this_thread::sleep_for(5ms);  // ten seconds at most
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
  EXPECT_EQ(Exchange(port, Hex({0x07, 0x20})), Hex({0x07, 0x20, 0x00, 0x00, 0x00, 0x00}));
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
  Bytes reply = Exchange(port, Hex({0x07, 0x20}));
  // The database load entered pc1 as down; the console's answer made it running.
  EXPECT_EQ(reply, Cat({Hex({0x07, 0x20, 0x01, 0x00, 0x0F, 0x00}),
                        Hex({0x03, 0x00, 'p', 'c', '1', 0x06, 0x00, 'D', 'e', 'b', 'i', 'a', 'n', 0x04, 0x10})}));
}

}  // namespace
}  // namespace ostrel::server
