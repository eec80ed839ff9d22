// The bounds of the logs: a file past its cap moved aside once, a line cut at
// its length, a name from the network cut, a peer's flood of one kind of
// line summarised, and a line of any length around the formatter's buffer
// written whole.
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "server/error.h"
#include "server_fixture.h"
#include "syscallfault.h"

namespace ostrel::server {
namespace {

namespace fs = std::filesystem;
using testing::Slurp;

class LogFileTest : public testing::ServerDirTest {
 protected:
  void SetUp() override {
    ServerDirTest::SetUp();
    SetLogFileCap(kCap);
    ASSERT_TRUE(OpenLogFile(Log::Client, "client.log"));
  }
  void TearDown() override {
    SetLogFileCap(kLogFileCap);
    ServerDirTest::TearDown();
  }
  // Lines "line 00000\n" on, 11 bytes each.
  static void Write(int from, int count) {
    for (int i = from; i < from + count; ++i) LogPrintf(Log::Client, "line %05d\n", i);
  }
  static std::string Lines(int from, int count) {
    std::string text;
    char line[16];
    for (int i = from; i < from + count; ++i) text.append(line, std::snprintf(line, sizeof line, "line %05d\n", i));
    return text;
  }
  static constexpr std::uint64_t kCap = 1100;  // 100 lines
};

TEST_F(LogFileTest, AFullFileIsMovedAsideOnceAndANewOneBegun) {
  Write(0, 100);
  EXPECT_EQ(Slurp("client.log"), Lines(0, 100));  // at the cap, not past it
  EXPECT_FALSE(fs::exists("client.log.1"));
  Write(100, 1);
  EXPECT_EQ(Slurp("client.log.1"), Lines(0, 100));
  EXPECT_EQ(Slurp("client.log"), Lines(100, 1));
  Write(101, 250);  // two more caps' worth: only the last full file is kept beside the current one
  EXPECT_EQ(Slurp("client.log.1"), Lines(200, 100));
  EXPECT_EQ(Slurp("client.log"), Lines(300, 51));
  EXPECT_FALSE(fs::exists("client.log.2"));
}

// logrotate's copytruncate empties the file under the server: the file's
// own size counts, not what the server wrote into it.
TEST_F(LogFileTest, AFileEmptiedFromOutsideIsNotMovedAside) {
  Write(0, 90);
  fs::resize_file("client.log", 0);
  Write(90, 90);
  EXPECT_FALSE(fs::exists("client.log.1"));
  EXPECT_EQ(Slurp("client.log"), Lines(90, 90));
}

// With no room for a new file (a full disk) the lines go on into the file
// as it is, under its own name, and it is moved aside once it can be.
TEST_F(LogFileTest, WhereNoNewFileCanBeMadeNothingIsLost) {
  int code = ostrel::testing::RunWhereSyscallsFail({SYS_openat, SYS_open}, ENOSPC, [] {
    Write(0, 250);
    return 0;
  });
  ASSERT_NE(code, 125) << "no seccomp filter here";
  ASSERT_EQ(code, 0);
  EXPECT_EQ(Slurp("client.log"), Lines(0, 250));
  EXPECT_FALSE(fs::exists("client.log.1"));
  Write(250, 101);  // this process counts from its own open: a cap's worth, then one more
  EXPECT_EQ(Slurp("client.log.1"), Lines(0, 350));
  EXPECT_EQ(Slurp("client.log"), Lines(350, 1));
}

using LogLineTest = testing::ServerDirTest;

TEST_F(LogLineTest, ALineIsCutAtItsLengthAndSaysSo) {
  std::string huge(100000, 'x');
  LogPrintf(Log::Client, "Client(%s) requested info of client = %s\n", "10.0.0.1", huge.c_str());
  std::string text = logText(Log::Client);
  EXPECT_EQ(text.size(), kMaxLogLine);
  EXPECT_TRUE(text.starts_with("Client(10.0.0.1) requested info of client = xxx"));
  EXPECT_TRUE(text.ends_with("x ... (cut from 100045 bytes)\n")) << text.substr(text.size() - 60);
}

TEST(LoggedName, ANameIsCutAfterTheLongestHostName) {
  struct Case {
    std::string name, logged;
  };
  const std::string longest(253, 'a');
  const Case cases[] = {
      {"pc1", "pc1"},
      {"pc\x01\x7f\\", "pc\\x01\\x7F\\\\"},
      {longest, longest},
      {longest + "b", longest + "... (254 bytes)"},
      {std::string(65535, '\x01'), [] {
         std::string s;
         for (int i = 0; i < 253; ++i) s += "\\x01";
         return s + "... (65535 bytes)";
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(LoggedName(c.name), c.logged) << c.name.size();
}

using PeerLineTest = testing::ServerDirTest;

TEST_F(PeerLineTest, AFloodOfOnePeersLinesCostsAFewLines) {
  for (int i = 0; i < 100000; ++i) PeerLogPrintf(Log::Client, "10.0.0.1", "GETVERSION request; Client = %s\n", "10.0.0.1");
  FlushLogSummaries(true);
  std::string log = logText(Log::Client);
  EXPECT_LT(log.size(), 1000u);
  EXPECT_TRUE(std::regex_search(log, std::regex("^(GETVERSION request; Client = 10\\.0\\.0\\.1\n){10}")));
  EXPECT_TRUE(std::regex_search(log, std::regex("\nGETVERSION request; Client = 10\\.0\\.0\\.1 "
                                                "\\(99990 more in [0-9]+ s\\)\n$")))
      << log;
}

// A LAN of a few thousand consoles, each polling once, is logged whole.
TEST_F(PeerLineTest, EachOfManyPeersHasItsLines) {
  for (int i = 0; i < 3000; ++i) {
    std::string peer = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    PeerLogPrintf(Log::Client, peer, "Client: %s: Polled for server. REPLIED. Time: %s", peer.c_str(), "now\n");
  }
  FlushLogSummaries(true);
  std::string log = logText(Log::Client);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3000);
  EXPECT_EQ(log.find("more in"), std::string::npos);
}

// Lines of every length around the formatter's stack buffer (512 bytes,
// its terminating zero included) are written whole.
TEST_F(LogLineTest, LinesAroundTheFormattersBufferAreWrittenWhole) {
  std::string expected;
  for (std::size_t length : {1u, 510u, 511u, 512u, 513u, 514u, 1023u, 1024u, 1025u}) {
    std::string line(length - 1, static_cast<char>('a' + length % 26));
    line += '\n';
    LogPrintf(Log::Server, "%s", line.c_str());
    expected += line;
  }
  EXPECT_EQ(logText(Log::Server), expected);
}

}  // namespace
}  // namespace ostrel::server
