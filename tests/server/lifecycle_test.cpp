// The process from outside: what its command line does, and an Exit that
// two callers race for.
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "platform/version.h"
#include "protocol/codes.h"
#include "server/cmdline.h"
#include "server/server.h"
#include "server_fixture.h"

namespace ostrel::server {
namespace {

using testing::ServerDirTest;
using testing::Slurp;
namespace fs = std::filesystem;

// Where this program's SERVER_UP and SERVER_DOWN go: a loopback socket, set
// as the consoles' poll port and broadcast address before the network
// settings are first read.
const Socket& ConsolesPort() {
  static Socket s = [] {
    Socket sock = OpenUdp(0, false);
    ::setenv("OSTREL_CLIENT_POLL_PORT", std::to_string(LocalPort(sock)).c_str(), 1);
    ::setenv("OSTREL_BROADCAST_ADDR", "127.0.0.1", 1);
    return sock;
  }();
  return s;
}
const bool kConsolesPortSet = (ConsolesPort(), true);

struct Outcome {
  std::optional<int> status;
  std::string out, err;
};

Outcome CommandLine(std::vector<std::string> args) {
  args.insert(args.begin(), "ostrel-server");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Outcome r;
  r.status = RunCommandLineForm(static_cast<int>(args.size()), argv.data());
  r.out = ::testing::internal::GetCapturedStdout();
  r.err = ::testing::internal::GetCapturedStderr();
  return r;
}

using CommandLineTest = ServerDirTest;

TEST_F(CommandLineTest, HelpAndUnknownArgumentsPrintTheUsageAndTouchNothing) {
  EXPECT_FALSE(CommandLine({}).status);  // the server itself
  for (const char* asked : {"--help", "-h"}) {
    Outcome help = CommandLine({asked});
    EXPECT_EQ(help.status, 0) << asked;
    EXPECT_NE(help.out.find("usage: ostrel-server"), std::string::npos) << asked;
    EXPECT_NE(help.out.find("--configure-alerts"), std::string::npos) << asked;
  }
  Outcome version = CommandLine({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("ostrel-server ") + kOstrelVersion + "\n");
  const std::vector<std::vector<std::string>> wrong = {
      {"--bogus"},          {"-help"}, {"--help", "x"}, {"--configure-password", "x"}, {"--configure-alerts"},
      {"--configure-alerts", "a", "b"}, {"pc1;pc2"}, {"--version", "x"}};
  for (const auto& args : wrong) {
    Outcome r = CommandLine(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("usage: ostrel-server"), std::string::npos) << args[0];
    EXPECT_EQ(r.out, "");
  }
  // Only the fixture's own logs stand in the folder.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().rfind("t-", 0), 0u) << entry.path();
}

// A form that fails says why on the terminal, not only in error.log.
TEST_F(CommandLineTest, AFailedFormTellsItsReason) {
  fs::create_directory("alerts");
  Outcome r = CommandLine({"--configure-alerts", "pc1;pc2"});
  EchoErrorRecords(nullptr);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("OstrelServer: Alert Info file exist as a directory (Is a directory)\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("OstrelServer: Error Reading Alert Information\n"), std::string::npos) << r.err;
  EXPECT_NE(Slurp("error.log").find(":Alert Info file exist as a directory::21:"), std::string::npos);
}

// A stop of the server is said on standard error as well as in error.log,
// so that the journal of a service shows why it ended; a warning is not.
TEST_F(CommandLineTest, AStopIsSaidOnStandardError) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(pipeFds[1], STDERR_FILENO);
    SetLogStream(Log::Error, std::fopen("error.log", "a"));
    REPORT_ERROR(SEV_WARNING, "Unable to send broadcast message", "", EACCES);
    REPORT_ERROR(SEV_CRITICAL, "Unable to create directory", "", EACCES);
  }
  ::close(pipeFds[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EACCES) << status;
  EXPECT_EQ(said, "OstrelServer: Unable to create directory (Permission denied); the server stops (see error.log)\n");
  EXPECT_NE(Slurp("error.log").find(":Unable to create directory::13:"), std::string::npos);
}

// SERVER_DOWN datagrams that reached the consoles' port within the time.
int ServerDownsHeard(int quietMs) {
  int downs = 0;
  for (;;) {
    Datagram d = ReceiveCode(ConsolesPort(), quietMs);
    if (d.status == RecvStatus::TimedOut || d.status == RecvStatus::Error) return downs;
    if (d.status == RecvStatus::Code && d.code == SERVER_DOWN) ++downs;
  }
}

// The tray's confirmed Exit and a SIGTERM at the same moment: one SERVER_DOWN.
TEST(ExitServer, RacingCallersSendOneServerDown) {
  for (int round = 0; round < 5; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (Log log : {Log::Error, Log::Client, Log::Server, Log::Msg}) SetLogStream(log, std::fopen("/dev/null", "w"));
      std::barrier start(2);
      std::thread other([&] {
        start.arrive_and_wait();
        ExitServer();
      });
      start.arrive_and_wait();
      ExitServer();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ServerDownsHeard(300), 1) << "round " << round;
  }
}

}  // namespace
}  // namespace ostrel::server
