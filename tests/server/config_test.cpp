/*
 * These tests check how the server builds and reads its settings. They cover writing the default
 * config file, parsing single lines with ApplyConfigLine into a ServerSettings, and reading the
 * whole file into the shared Settings(). They also cover turning backslash paths into slash paths,
 * moving the startup error log under the configured log path, and the layout of error records.
 * File-based tests call InitializeData before creating or reading the config. Startup errors that
 * stop the server are checked with EXPECT_EXIT, which checks the exit code and what was logged.
 */
#include "server/config.h"

#include <sys/resource.h>

#include <csignal>
#include <regex>

#include "server/init.h"
#include "server_fixture.h"

namespace ostrel::server {
namespace {

using testing::ServerDirTest;
using testing::Slurp;
namespace fs = std::filesystem;

// The default file, byte for byte, as the server writes it: CRLF line ends.
const char kGoldenDefault[] =
    "\x23\x20The following parameters are added by default.\x0d\x0a"
    "\x23\x20""Change them wherever applicable.\x0d\x0a"
    "\x0d\x0a"
    "LogPath=.\x5clog\x0d\x0a"
    "\x0d\x0a"
    "DatabasePath=.\x5c""db\x0d\x0a"
    "\x0d\x0a"
    "\x23\x20""Auto configuration ends here.\x0d\x0a"
    "\x0d\x0a";

using ConfigTest = ServerDirTest;

// The values read back gain a trailing backslash. LogDir gives the slash form of the same path.
// reportPath stays empty because the default file does not set it.
TEST_F(ConfigTest, MissingFileIsCreatedWithTheDefaultsAndRead) {
  InitializeData();
  EXPECT_EQ(CreateConfigFileIfAbsent(), 0);
  EXPECT_EQ(Slurp("server.conf"), kGoldenDefault);
  ReadOptionsFromConfigFile();
  EXPECT_EQ(Settings().logPath, ".\\log\\");
  EXPECT_EQ(Settings().databasePath, ".\\db\\");
  EXPECT_EQ(Settings().reportPath, "");
  EXPECT_EQ(LogDir(), "./log/");
  CreateDataDirectories();
  EXPECT_TRUE(fs::is_directory("log"));
  EXPECT_TRUE(fs::is_directory("db"));
}

TEST_F(ConfigTest, ExistingFileIsNeverOverwritten) {
  // The file is kept byte for byte, including its plain LF line end.
  std::ofstream("server.conf") << "LogPath=mine\n";
  CreateConfigFileIfAbsent();
  EXPECT_EQ(Slurp("server.conf"), "LogPath=mine\n");
}

TEST(ConfigLine, TheParsingRules) {
  struct Case {
    const char* line;
    ConfigLine result;
    const char* logPath;
  };
  // A value gets a trailing backslash unless it already has one. A trailing CR is dropped before
  // that. A key only matches exactly, with no blanks and the same case, at the start of the line.
  // An empty value stays empty.
  const Case cases[] = {
      {"LogPath=D:\\logs", ConfigLine::Applied, "D:\\logs\\"},
      {"LogPath=D:\\logs\\", ConfigLine::Applied, "D:\\logs\\"},
      {"LogPath=D:\\logs\r", ConfigLine::Applied, "D:\\logs\\"},       // CRLF file
      {"LogPath = D:\\logs", ConfigLine::Ignored, ""},                 // blanks around "="
      {" LogPath=x", ConfigLine::Ignored, ""},
      {"logpath=x", ConfigLine::Ignored, ""},                          // keys keep their case
      {"#LogPath=x", ConfigLine::Ignored, ""},
      {"LogPath=", ConfigLine::Applied, ""},                           // the working directory
      {"LogPath=my logs", ConfigLine::Applied, "my logs\\"},          // blanks are part of the value
  };
  for (const Case& c : cases) {
    ServerSettings s;
    EXPECT_EQ(ApplyConfigLine(c.line, s), c.result) << c.line;
    EXPECT_EQ(s.logPath, c.logPath) << c.line;
  }
}

TEST(ConfigLine, NetworkAddressNeedsAMask) {
  ServerSettings s;
  EXPECT_EQ(ApplyConfigLine("NetworkAddr=10.0.0.0", s), ConfigLine::BadNetworkAddr);
  EXPECT_EQ(ApplyConfigLine("NetworkAddr=10.0.0.0/8", s), ConfigLine::Applied);
  EXPECT_EQ(s.networkAddr, 0x0A000000u);
  EXPECT_EQ(s.maskLength, 8);
  EXPECT_EQ(s.logPath, "");
}

// The relay's limits are keys like any other: a default, and a value that
// is no number in range is refused and leaves the default.
TEST(ConfigLine, RelayLimitsAreKeysWithDefaults) {
  ServerSettings s = DefaultSettings();
  EXPECT_EQ(s.relay.readIdleTimeoutMs, 20000);
  EXPECT_EQ(s.relay.lockTimeoutMs, 60000);
  EXPECT_EQ(s.relay.transferBytesPerSecond, 262144u);
  EXPECT_EQ(s.relay.maxRecipients, 1024u);
  EXPECT_EQ(s.relay.receiveBytesPerSecond, 65536u);
  // 256u << 20 is 268435456 bytes, and the note body limit 64u << 20 is 67108864.
  EXPECT_EQ(s.relay.maxSpoolBytes, 256u << 20);
  EXPECT_EQ(s.relay.maxDeliveries, 32);
  EXPECT_EQ(s.relay.closeWaitMs, 3000);
  EXPECT_EQ(s.maxNoteBody, 64u << 20);
  EXPECT_EQ(s.logPath, "");
  struct Case {
    const char* line;
    ConfigLine result;
  } cases[] = {
      {"RelayReadTimeoutMs=1500", ConfigLine::Applied},    {"RelayWaitTimeoutMs=0", ConfigLine::Refused},
      {"RelayDeliveryRate=1024\r", ConfigLine::Applied},    {"MaxNoteRecipients=70000", ConfigLine::Refused},
      {"RelayConnectTimeoutMs=2s", ConfigLine::Refused},   {"relayreadtimeoutms=9", ConfigLine::Ignored},
      {"RelayDeliveries=0", ConfigLine::Refused},           {"RelayDeliveries=1025", ConfigLine::Refused},
      {"RelayCloseWaitMs=500", ConfigLine::Applied},
  };
  // All lines are applied to the same settings in turn. Each refused line leaves the value it had,
  // so only the three accepted lines change anything. RelayReadTimeoutMs sets readIdleTimeoutMs,
  // and RelayDeliveryRate sets transferBytesPerSecond.
  for (const Case& c : cases) EXPECT_EQ(ApplyConfigLine(c.line, s), c.result) << c.line;
  EXPECT_EQ(s.relay.readIdleTimeoutMs, 1500);
  EXPECT_EQ(s.relay.lockTimeoutMs, 60000);
  EXPECT_EQ(s.relay.transferBytesPerSecond, 1024u);
  EXPECT_EQ(s.relay.maxRecipients, 1024u);
  EXPECT_EQ(s.relay.connectTimeoutMs, 5000);
  EXPECT_EQ(s.relay.maxDeliveries, 32);
  EXPECT_EQ(s.relay.closeWaitMs, 500);
}

TEST_F(ConfigTest, ARefusedValueIsRecordedAndTheRestIsRead) {
  std::ofstream("server.conf") << "RelaySendTimeoutMs=soon\nDatabasePath=data\n";
  InitializeData();
  ReadOptionsFromConfigFile();
  // The refused timeout keeps its default of 20000. The line after it is still read.
  EXPECT_EQ(Settings().relay.sendTimeoutMs, 20000);
  EXPECT_EQ(Settings().databasePath, "data\\");
  // The record holds the whole offending line and a code of 0.
  EXPECT_NE(logText(Log::Error).find("Invalid value in server.conf, the setting keeps its default:"
                                     "RelaySendTimeoutMs=soon:0:"),
            std::string::npos);
}

TEST(ConfigLine, LongValuesAreReadWhole) {
  ServerSettings s;
  std::string value(200, 'd');
  ApplyConfigLine("DatabasePath=" + value, s);
  // A 200-character value comes back whole, plus the added backslash.
  EXPECT_EQ(s.databasePath, value + "\\");
}

TEST(Paths, BackslashesBecomeSlashes) {
  EXPECT_EQ(AsPath(".\\db\\"), "./db/");
  EXPECT_EQ(AsPath(""), "");
  EXPECT_EQ(AsPath("data\\machines\\"), "data/machines/");
}

TEST_F(ConfigTest, WindowsFileReadsTheSame) {
  // The file is written in binary mode so the CRLF ends reach the reader unchanged.
  std::ofstream("server.conf", std::ios::binary)
      << "# comment\r\nLogPath=.\\logs\\here\r\nDatabasePath=.\\db\r\nNetworkAddr=192.168.1.0/24\r\n";
  InitializeData();
  ReadOptionsFromConfigFile();
  EXPECT_EQ(LogDir(), "./logs/here/");
  EXPECT_EQ(DatabaseDir(), "./db/");
  EXPECT_EQ(Settings().maskLength, 24);
}

TEST_F(ConfigTest, ADefaultFileThatCannotBeWrittenStopsTheServerAndLeavesNothing) {
  InitializeData();
  Settings().configFile = "nowhere/server.conf";
  // With no "nowhere" directory the create fails. The server exits with ENOENT after logging, and
  // does not make the directory.
  EXPECT_EXIT(CreateConfigFileIfAbsent(), ::testing::ExitedWithCode(ENOENT), "");
  EXPECT_NE(logText(Log::Error).find("Unable to create Configfile::2:"), std::string::npos);
  EXPECT_FALSE(fs::exists("nowhere"));
  // A write that stops part-way (here at a file size limit) leaves no piece
  // of a file to be taken for the settings at the next start.
  Settings().configFile = "server.conf";
  // EXPECT_EXIT runs this in a child process, so the 100-byte file size limit applies only there.
  // The default file is over 100 bytes, so the write stops part-way. SIGXFSZ is ignored so the
  // write fails with EFBIG instead of killing the process.
  auto writeWithASmallLimit = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &small);
    CreateConfigFileIfAbsent();
  };
  EXPECT_EXIT(writeWithASmallLimit(), ::testing::ExitedWithCode(EFBIG), "");
  // Every entry left has a name starting with "t-". So neither server.conf nor any other piece of
  // a file is left behind.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().rfind("t-", 0), 0u) << entry.path();
}

TEST_F(ConfigTest, MissingMaskStopsTheServer) {
  std::ofstream("server.conf") << "NetworkAddr=10.0.0.0\n";
  InitializeData();
  // A NetworkAddr without a mask, read from the file, stops the server with exit code 1.
  EXPECT_EXIT(ReadOptionsFromConfigFile(), ::testing::ExitedWithCode(1), "");
  EXPECT_NE(logText(Log::Error).find("Invalid parameter value for network mask"), std::string::npos);
}

TEST_F(ConfigTest, DirectoryThatIsAFileStopsTheServer) {
  std::ofstream("db");
  Settings().databasePath = "db\\";
  // A regular file named "db" stands where the database directory should be, so the server exits
  // with ENOTDIR.
  EXPECT_EXIT(CreateDataDirectories(), ::testing::ExitedWithCode(ENOTDIR), "");
  EXPECT_NE(logText(Log::Error).find("Invalid directory specified"), std::string::npos);
}

TEST_F(ConfigTest, StartupErrorLogMovesUnderLogPathAfterEarlierRuns) {
  CloseLogStream(Log::Error);
  fs::create_directories("log");
  std::ofstream("log/error.log") << "earlier run\n";
  ASSERT_TRUE(OpenStartupErrorLog());
  LogPrintf(Log::Error, "during the search\n");
  Settings().logPath = "log\\";
  InitializeLogFiles();
  LogPrintf(Log::Error, "after the move\n");
  FlushLogs();
  EXPECT_EQ(Slurp("log/error.log"), "earlier run\nduring the search\nafter the move\n");
  EXPECT_FALSE(fs::exists("error.log"));
  EXPECT_TRUE(fs::exists("log/client.log"));
  EXPECT_TRUE(fs::exists("log/server.log"));
  EXPECT_TRUE(fs::exists("log/msg.log"));
}

TEST_F(ConfigTest, LogPathNamingTheWorkingDirectoryKeepsTheLog) {
  CloseLogStream(Log::Error);
  ASSERT_TRUE(OpenStartupErrorLog());
  LogPrintf(Log::Error, "kept\n");
  // A log path of ".\\" names the directory the startup log is already in. So the file stays where
  // it is and holds both lines.
  Settings().logPath = ".\\";
  InitializeLogFiles();
  LogPrintf(Log::Error, "still here\n");
  FlushLogs();
  EXPECT_EQ(Slurp("error.log"), "kept\nstill here\n");
}

// A module's report, as any module makes it.
void ReportFromAModule() { REPORT_ERROR(SEV_WARNING, "Unable to read request", "10.0.0.7", 0); }
// Counts back one line from here to the REPORT_ERROR call on the line above.
constexpr int kReportFromAModuleLine = __LINE__ - 1;

TEST_F(ConfigTest, ARecordNamesTheFunctionAndLineItIsReportedFrom) {
  ReportFromAModule();
  // The record starts with "function:file:line:". The file name appears without its directory.
  std::string where = "ReportFromAModule:config_test.cpp:" + std::to_string(kReportFromAModuleLine) + ":";
  EXPECT_EQ(logText(Log::Error).substr(0, where.size()), where) << logText(Log::Error);
}

TEST_F(ConfigTest, ErrorRecordLine) {
  ReportError({"PerformActionOnRequest", "reqserv.cpp", 42}, SEV_WARNING, "Unable to read request", "10.0.0.7", 2);
  // The record is laid out as function, file, line, message, address and code, each followed by a
  // colon. Then comes the time in asctime form: the day padded with a space, and a newline at the
  // end.
  std::regex line(
      "PerformActionOnRequest:reqserv\\.cpp:42:Unable to read request:10\\.0\\.0\\.7:2:"
      "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 123][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n");
  EXPECT_TRUE(std::regex_match(logText(Log::Error), line)) << logText(Log::Error);
}

}  // namespace
}  // namespace ostrel::server
