// The console's requests to the server against scripted loopback servers:
// the machine list (MACHINE_STATUS), a machine's report (MACHINE_INFO) and
// the administrator's login (AUTHENTICATE), each with the boxes the user
// sees for every way a reply can go wrong; the workers' hand-over to the
// user-interface thread; the credential block and the password hash.
#include <unistd.h>

#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "console/core/adminsession.h"
#include "console/core/loginclient.h"
#include "console/core/machineinforequest.h"
#include "console/core/machinelist.h"
#include "golden.h"
#include "loopback.h"
#include "protocol/codes.h"
#include "reportfixture.h"
#include "scriptedserver.h"

namespace ostrel {
namespace {

using testing::kEntries;
using testing::kHardware;
using testing::kSoftware;
using testing::PostedCalls;
using testing::ScriptedServer;

// Both limits are in milliseconds. Tests with a silent or slow server change the second, which
// bounds the wait for a reply: 300 ms to fail fast, or 60'000 where destroying the request must
// cut a minute short.
const RequestOptions kQuick{2'000, 2'000};
// The same message shown as a box or not: the list and login requests use the box form, and the
// machine-info request uses the plain form.
const RequestMessage kNotRespondingBox{kServerNotResponding, true};
const RequestMessage kNotRespondingPlain{kServerNotResponding, false};

TEST(MachineStatus, RepliesAndTheBoxesTheyShow) {
  // The head below writes the entries' length as 31 00, low byte first, so the fixture must be
  // exactly 0x31 bytes.
  ASSERT_EQ(kEntries.size(), 0x31u);
  // The head holds the code bytes, the entry count and the entries' length L. With the entry
  // layout the counters test writes out, Pc01's entry takes 2+4+2+10+2 = 20 = 0x14 bytes and
  // Pc02's takes 2+4+2+19+2 = 29, so L = 0x31 holds both entries and 0x14 ends right after the
  // first.
  const struct {
    const char* name;
    Bytes reply;
    std::optional<RequestMessage> box;  // none: success
  } cases[] = {
      {"good", Cat({Hex("07 20 02 00 31 00"), kEntries}), std::nullopt},
      {"wrong code", Cat({Hex("08 20 02 00 31 00"), kEntries}), kNotRespondingBox},
      {"no entry", Hex("07 20 00 00 00 00"), RequestMessage{kCloseSocketFailed, true}},
      {"entry past L", Cat({Hex("07 20 01 00 05 00"), kEntries}), RequestMessage{kCloseSocketFailed, true}},
      {"second entry past L", Cat({Hex("07 20 02 00 14 00"), kEntries}), RequestMessage{kCloseSocketFailed, true}},
      {"closed in the head", Hex("07 20 02"), kNotRespondingBox},
      {"closed in the entries", Cat({Hex("07 20 02 00 31 00"), Bytes(kEntries.begin(), kEntries.begin() + 10)}),
       kNotRespondingBox},
      {"closed at once", Bytes{}, kNotRespondingBox},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first argument is the request's length in bytes, here the two code bytes the server
    // reads before it replies.
    ScriptedServer server(2, c.reply);
    MachineListResult result = FetchMachineList(server.endpoint(), kQuick);
    EXPECT_EQ(server.request(), Hex("07 20"));
    EXPECT_EQ(result.ok, !c.box);
    // A failure shows exactly one box and leaves no partial entries behind.
    if (c.box) {
      EXPECT_EQ(result.messages, std::vector<RequestMessage>{*c.box});
      EXPECT_TRUE(result.entries.empty());
    } else {
      EXPECT_TRUE(result.messages.empty());
      EXPECT_EQ(result.entries, (std::vector<MachineEntry>{{"Pc01", "Windows XP", SYS_CLIENT_RUNNING},
                                                           {"Pc02", "Debian GNU/Linux 12", SYS_DOWN}}));
    }
  }
}

TEST(MachineStatus, NoServerOrNoListenerCannotConnect) {
  EXPECT_EQ(FetchMachineList({0, 6501}, kQuick).messages, (std::vector<RequestMessage>{{kSocketConnectFailed, true}}));
  // A server destroyed at the end of the next block leaves a port with no listener, which must
  // give the same connect-failed box.
  Endpoint closed;
  {
    ScriptedServer gone(2, {});
    closed = gone.endpoint();
  }
  EXPECT_EQ(FetchMachineList(closed, kQuick).messages, (std::vector<RequestMessage>{{kSocketConnectFailed, true}}));
}

// A server that answers the start of a reply and then trickles a byte every
// 50 ms, each within the time-out, for as long as the client listens (half a
// minute at most).
TEST(MachineStatus, AServerThatTricklesItsReplyCannotHoldTheRequest) {
  Socket listener = testing::ListenOn("127.0.0.1");
  ASSERT_TRUE(listener);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&sa), &len);
  std::thread server([&listener] {
    Socket conn(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    std::uint8_t request[2];
    // MSG_WAITALL waits for both request bytes, and the thread quits on a short read.
    if (!conn || ::recv(conn.fd(), request, sizeof request, MSG_WAITALL) != 2) return;
    // The head promises 0xFF bytes of entries, far more than ever arrive.
    Bytes start = Hex("07 20 02 00 FF 00");
    if (::send(conn.fd(), start.data(), start.size(), MSG_NOSIGNAL) != 6) return;
    const std::uint8_t one = 'a';
    // One byte every 50 ms for at most 600 rounds, 30 s in all. With MSG_NOSIGNAL, a send on a
    // closed connection returns an error instead of raising a signal, and that error ends the loop
    // once the client hangs up.
    for (int i = 0; i < 600 && ::send(conn.fd(), &one, 1, MSG_NOSIGNAL) == 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  const auto start = std::chrono::steady_clock::now();
  // Each byte arrives well inside the 300 ms wait, so only an overall bound on the request can
  // stop it.
  MachineListResult result = FetchMachineList({sa.sin_addr.s_addr, ntohs(sa.sin_port)}, RequestOptions{2'000, 300});
  const auto took = std::chrono::steady_clock::now() - start;
  // The server thread returns once the client has closed and a send fails, so joining here does
  // not take the full 30 s.
  server.join();
  EXPECT_TRUE(result.entries.empty());
  EXPECT_FALSE(result.messages.empty());
  EXPECT_LT(took, std::chrono::seconds(15));  // cut by its budget, long before the trickle ends
}

TEST(MachineList, OneRefreshAtATimeAndTheListChangesOnlyWhenTheAnswerIsHandedOver) {
  ScriptedServer server(2, Cat({Hex("07 20 02 00 31 00"), kEntries}));
  PostedCalls ui;
  CMachineList list([&] { return server.endpoint(); }, ui.poster(), kQuick);
  int done = 0;
  // StartRefresh returns false when it does not start. The callback runs only when the posted
  // hand-over is run.
  ASSERT_TRUE(list.StartRefresh([&](const MachineListResult& r) {
    ++done;
    EXPECT_TRUE(r.ok);
  }));
  EXPECT_TRUE(list.IsBusy());
  // A second refresh is refused while the first is still out.
  EXPECT_FALSE(list.StartRefresh({}));
  // RunPosted runs the worker's posted hand-over on this thread; busy clears and the names change
  // only then.
  ASSERT_TRUE(ui.RunPosted());
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(list.IsBusy());
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"Pc01", "Pc02"}));
  EXPECT_EQ(server.connections(), 1);
}

TEST(MachineList, AFailureLeavesTheListEmptyAndFinishesToo) {
  ScriptedServer server(2, Hex("07 20 00 00 00 00"));
  PostedCalls ui;
  CMachineList list([&] { return server.endpoint(); }, ui.poster(), kQuick);
  std::vector<RequestMessage> shown;
  ASSERT_TRUE(list.StartRefresh([&](const MachineListResult& r) { shown = r.messages; }));
  ASSERT_TRUE(ui.RunPosted());
  EXPECT_FALSE(list.IsBusy());
  // A failed refresh still finishes, clearing busy, and leaves zero entries.
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_EQ(shown, (std::vector<RequestMessage>{{kCloseSocketFailed, true}}));
}

TEST(MachineList, CountersByStateAndSystem) {
  const Bytes entries = Hex(R"(01 00 "a" 0A 00 "windows xp" 04 10   01 00 "b" 0A 00 "Windows XP" 01 40
                               01 00 "c" 0A 00 "Windows 95" 02 40   01 00 "d" 06 00 "Debian" 04 10)");
  // The length goes as one byte followed by a zero, which works because the four entries take
  // 17+17+17+13 = 64 bytes.
  ScriptedServer server(2, Cat({Hex("07 20 04 00"), Bytes{static_cast<std::uint8_t>(entries.size()), 0}, entries}));
  PostedCalls ui;
  CMachineList list([&] { return server.endpoint(); }, ui.poster(), kQuick);
  list.StartRefresh({});
  ASSERT_TRUE(ui.RunPosted());
  EXPECT_EQ(list.GetCount(), 4u);
  EXPECT_EQ(list.CountWindowsXP(), 2);  // the case of a system's name does not matter here
  EXPECT_EQ(list.CountWindows95(), 1);
  EXPECT_EQ(list.CountWindows98() + list.CountWindowsNT() + list.CountWindows2000() + list.CountWindowsME(), 0);
  // Entries a and d carry the same state bytes and make up the two running clients.
  EXPECT_EQ(list.CountClientRunning(), 2);
  EXPECT_EQ(list.CountUpNoClient(), 1);
  EXPECT_EQ(list.CountDown(), 1);
}

TEST(MachineInfo, RepliesAndTheBoxesTheyShow) {
  // The hardware block's length prefix 8F 00 must match the fixture's size.
  ASSERT_EQ(kHardware.size(), 0x8Fu);
  const Bytes hw = Cat({Hex("8F 00"), kHardware});
  const Bytes sw = Cat({Hex("0E 00"), kSoftware});
  // B in the head counts the blocks that follow, each led by its two-byte length, and a third
  // block is read and dropped. Transport failures, such as a wrong code or a connection closed
  // short, give the plain not-responding message. A block that arrives whole but whose fields do
  // not fit gives its own parse box.
  const struct {
    const char* name;
    Bytes reply;
    std::optional<RequestMessage> box;
    bool info, software;
  } cases[] = {
      {"no stored report (B = 0)", Hex("08 20 00 00"), std::nullopt, false, false},
      {"B = 1", Cat({Hex("08 20 01 00"), hw}), std::nullopt, true, false},
      {"B = 2", Cat({Hex("08 20 02 00"), hw, sw}), std::nullopt, true, true},
      {"B = 3, the third dropped", Cat({Hex("08 20 03 00"), hw, sw, Hex(R"(03 00 "xyz")")}), std::nullopt, true, true},
      {"wrong code", Cat({Hex("07 20 01 00"), hw}), kNotRespondingPlain, false, false},
      {"closed before B", Hex("08 20 01"), kNotRespondingPlain, false, false},
      {"a block cut short", Cat({Hex("08 20 01 00"), Bytes(hw.begin(), hw.begin() + 60)}), kNotRespondingPlain, false,
       false},
      {"a third block cut short", Cat({Hex("08 20 03 00"), hw, sw, Hex("05 00 01")}), kNotRespondingPlain, false, false},
      {"a hardware block that ends early", Cat({Hex("08 20 01 00 05 00"), Bytes(kHardware.begin(), kHardware.begin() + 5)}),
       RequestMessage{kHardwareParseFailed, true}, false, false},
      {"a software count past its block", Cat({Hex("08 20 02 00"), hw, Hex("04 00 05 00 01 00")}),
       RequestMessage{kSoftwareParseFailed, true}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(7, c.reply);
    MachineInfoResult result = FetchMachineInfo(server.endpoint(), "Pc1", kQuick);
    // The request is the code, the name's length 03 00 and the name, seven bytes in all, which is
    // how many the server reads.
    EXPECT_EQ(server.request(), Hex(R"(08 20 03 00 "Pc1")"));
    EXPECT_EQ(result.ok, !c.box);
    EXPECT_EQ(result.messages, c.box ? std::vector<RequestMessage>{*c.box} : std::vector<RequestMessage>{});
    // A result has the hardware record only when B is 1 or more, and the software list only when B
    // is 2 or more.
    EXPECT_EQ(result.info.has_value(), c.info);
    EXPECT_EQ(result.software.has_value(), c.software);
  }
}

TEST(MachineInfo, TheBlocksAreReadFieldByField) {
  ScriptedServer server(7, Cat({Hex("08 20 02 00 8F 00"), kHardware, Hex("0E 00"), kSoftware}));
  MachineInfoResult result = FetchMachineInfo(server.endpoint(), "Pc1", kQuick);
  ASSERT_TRUE(result.info && result.software);
  const MachineInfoRecord& hw = *result.info;
  EXPECT_EQ(hw.processorType, "x86");
  EXPECT_EQ(hw.memory, 1024.0f);
  EXPECT_EQ(hw.buildNumber, 7u);
  EXPECT_EQ(hw.productKey, "KEY1");
  ASSERT_EQ(hw.drives.size(), 1u);
  EXPECT_EQ(hw.drives[0].freeSpace, 25.5f);
  ASSERT_EQ(hw.deviceClasses.size(), 1u);
  EXPECT_EQ(hw.deviceClasses[0].devices[0].description, "eth");
  EXPECT_EQ(hw.deviceClasses[0].devices[0].friendlyName, "Ethernet");
  ASSERT_EQ(result.software->size(), 2u);
  EXPECT_EQ((*result.software)[1].name, "gimp");
}

TEST(MachineInfo, EveryPrefixOfAHardwareBlockFailsCleanly) {
  // For each n below the full size, the head announces a block of n bytes and exactly n follow, so
  // every read succeeds and only the field decoding can fail; n fits in one byte because 0x8F <
  // 256.
  for (std::size_t n = 0; n < kHardware.size(); ++n) {
    Bytes reply = Cat({Hex("08 20 01 00"), Bytes{static_cast<std::uint8_t>(n), 0}, Bytes(kHardware.begin(), kHardware.begin() + n)});
    std::size_t at = 0;
    // ReadMachineInfoReply pulls its bytes through this reader, which fails rather than read past
    // the reply. A failed read would be a transport error, not the parse box expected here.
    MachineInfoResult result = ReadMachineInfoReply([&](void* buf, std::size_t len) {
      if (len > reply.size() - at) return false;
      std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(at), len, static_cast<std::uint8_t*>(buf));
      at += len;
      return true;
    });
    EXPECT_FALSE(result.ok) << n;
    EXPECT_EQ(result.messages, (std::vector<RequestMessage>{{kHardwareParseFailed, true}})) << n;
  }
}

TEST(MachineInfo, ANewRequestDropsTheLastResultsAndABusyOneRefusesAnother) {
  ScriptedServer server(7, Cat({Hex("08 20 01 00 8F 00"), kHardware}));
  PostedCalls ui;
  CMachineInfoRequest request([&] { return server.endpoint(); }, ui.poster(), kQuick);
  ASSERT_TRUE(request.Start("Pc1", {}));
  EXPECT_FALSE(request.Start("Pc2", {}));  // the first one's answer is the one that comes
  ASSERT_TRUE(ui.RunPosted());
  ASSERT_NE(request.GetMachineInfo(), nullptr);
  // B = 1, so the result has hardware but no software list.
  EXPECT_EQ(request.GetSoftwareList(), nullptr);
  ASSERT_TRUE(request.Start("Pc1", {}));
  EXPECT_EQ(request.GetMachineInfo(), nullptr);  // gone while the request runs
  ASSERT_TRUE(ui.RunPosted());
  EXPECT_NE(request.GetMachineInfo(), nullptr);
  EXPECT_EQ(server.connections(), 2);
}

TEST(MachineInfo, DestroyingARequestThatWaitsEndsItsWorker) {
  // With the third argument true, the server accepts and reads but never replies.
  ScriptedServer silent(7, {}, true);
  PostedCalls ui;
  auto request = std::make_unique<CMachineInfoRequest>([&] { return silent.endpoint(); }, ui.poster(),
                                                       RequestOptions{2'000, 60'000});
  int finished = 0;
  ASSERT_TRUE(request->Start("Pc1", [&finished](const MachineInfoResult&) { ++finished; }));
  // The test waits until the worker has connected, so the worker is inside its minute-long read
  // when the request goes.
  ASSERT_TRUE(testing::WaitFor([&] { return silent.connections() == 1; }));
  const auto before = std::chrono::steady_clock::now();
  // Destroying the request must stop and join its worker rather than wait out the time-out.
  request.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));  // not the minute of its time-out
  // The cancelled worker handed its result over before it was joined; on its
  // way to the gone request it is dropped, and nothing of the request runs.
  ASSERT_TRUE(ui.RunPosted());
  // The callback never runs for a request that has been destroyed.
  EXPECT_EQ(finished, 0);
}

TEST(CredentialBlock, CountedNameAndHash) {
  // Each part goes as a two-byte length, low byte first, followed by its bytes; 0D counts the 13
  // characters of the hash.
  EXPECT_EQ(BuildCredentialBlock("x", "JX6ikbuqXmBnk"), Hex(R"(01 00 "x" 0D 00 "JX6ikbuqXmBnk")"));
  EXPECT_EQ(BuildCredentialBlock("", ""), Hex("00 00 00 00"));
  // 65536 characters do not fit a two-byte length, so no block is built.
  EXPECT_FALSE(BuildCredentialBlock(std::string(65536, 'a'), "h"));

  CAdminSession session("Administrator");
  EXPECT_FALSE(session.IsLoggedIn());
  EXPECT_FALSE(session.GetCredentialBlock());
  session.SetPasswordHash("JX6ikbuqXmBnk");
  // Both parts are 13 characters long here, hence 0D 00 twice.
  EXPECT_EQ(session.GetCredentialBlock(), Hex(R"(0D 00 "Administrator" 0D 00 "JX6ikbuqXmBnk")"));
  // Clear drops the login but keeps the user name.
  session.Clear();
  EXPECT_FALSE(session.IsLoggedIn());
  EXPECT_EQ(session.GetUserName(), "Administrator");
}

TEST(Login, PasswordHashVectors) {
  const struct {
    const char* password;
    const char* salt;
    const char* hash;
  } vectors[] = {{"qorbe", "JX", "JX6ikbuqXmBnk"}, {"", "JX", "JXRrfmVJlYOIA"}, {"password", "ab", "abJnggxhB/yWI"}};
  for (const auto& v : vectors) {
    std::string text = v.password;
    // HashPassword overwrites the text with the hash, which begins with the salt.
    ASSERT_TRUE(CLoginClient::HashPassword(text, v.salt)) << v.password;
    EXPECT_EQ(text, v.hash);
  }
  // An embedded NUL is refused, and the text is wiped rather than left holding the password.
  std::string withNul("a\0b", 3);
  EXPECT_FALSE(CLoginClient::HashPassword(withNul, "JX"));
  EXPECT_TRUE(withNul.empty());  // wiped, not kept
}

TEST(Login, ResultsAndTheBoxesTheyShow) {
  // The server must receive exactly the login code followed by the credential block.
  const Bytes request = Cat({Hex("24 10"), *BuildCredentialBlock("Administrator", "JX6ikbuqXmBnk")});
  // The two bytes after the code are the result. The three listed values map to their own plain
  // messages and any other value to kUnexpectedError. A wrong code or a short reply gives the
  // not-responding box.
  const struct {
    const char* name;
    Bytes reply;
    std::optional<RequestMessage> box;
  } cases[] = {
      {"success", Hex("24 10 00 00"), std::nullopt},
      {"wrong password", Hex("24 10 FC FF"), RequestMessage{kWrongPassword, false}},
      {"user not found", Hex("24 10 FD FF"), RequestMessage{kInvalidUserName, false}},
      {"failure", Hex("24 10 FE FF"), RequestMessage{kUnexpectedError, false}},
      {"any other result", Hex("24 10 01 00"), RequestMessage{kUnexpectedError, false}},
      {"wrong code", Hex("22 10 00 00"), kNotRespondingBox},
      {"closed before the result", Hex("24 10 00"), kNotRespondingBox},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(request.size(), c.reply);
    LoginOutcome outcome = CLoginClient::Authenticate(server.endpoint(), "Administrator", "JX6ikbuqXmBnk", kQuick);
    EXPECT_EQ(server.request(), request);
    EXPECT_EQ(outcome.ok, !c.box);
    EXPECT_EQ(outcome.messages, c.box ? std::vector<RequestMessage>{*c.box} : std::vector<RequestMessage>{});
  }
}

TEST(Login, AServerThatNeverAnswersTimesOut) {
  ScriptedServer silent(4, {}, true);
  const auto before = std::chrono::steady_clock::now();
  LoginOutcome outcome = CLoginClient::Authenticate(silent.endpoint(), "a", "b", {2'000, 300});
  // The server would never answer: only the time-out ends the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.messages, std::vector<RequestMessage>{kNotRespondingBox});
}

TEST(Login, SettingsAreTheServersAccountAndSalt) {
  char path[] = "/tmp/ostrel-login-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text = "AdminAccount=Administrator\nAdminInitialPassword=secret\nPasswordSalt=JX\n";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  // A null pointer is accepted where no reason is wanted.
  auto settings = ReadLoginSettings(path, nullptr);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->accountName, "Administrator");
  EXPECT_EQ(settings->salt, "JX");
  // A one-character salt is refused, and the reason names the setting.
  std::ofstream(path) << "AdminAccount=Administrator\nPasswordSalt=J\n";
  std::string why;
  EXPECT_FALSE(ReadLoginSettings(path, &why));
  EXPECT_NE(why.find("PasswordSalt"), std::string::npos);
  ::unlink(path);
}

}  // namespace
}  // namespace ostrel
