// Remote install: the job's and the acknowledgement's bytes, copies from a
// temporary tree, and the safe form: what is refused, what is never
// touched, and that nothing opens without the user's yes. The
// acknowledgement is caught by a listener on loopback.
#include "console/inventory/remoteinstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "golden.h"
#include "loopback.h"
#include "protocol/codes.h"
#include "startdir_fixture.h"
#include "syscallfault.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::AcceptAll;
using testing::Addr;

// A job body is a u32 sequence, a u16-counted id, then two lists (copy, run), each a u16 count of
// counted strings. head reports that the sequence and id were read, and lists that both lists were
// complete. Zero-length entries are dropped, and a body longer than kMaxCopyExecJob fails even
// head.
TEST(CopyExecJob, ReadWithinItsBody) {
  const struct {
    const char* name;
    Bytes body;
    bool head, lists;
    std::vector<std::string> copy, run;
  } cases[] = {
      {"no files", Hex("07 00 00 00  02 00 \"j1\"  00 00  00 00"), true, true, {}, {}},
      {"two lists", Hex("07 00 00 00  02 00 \"j1\"  01 00 03 00 \"/a1\"  02 00 03 00 \"/b1\" 03 00 \"/b2\""), true, true,
       {"/a1"}, {"/b1", "/b2"}},
      {"empty entries are skipped", Hex("01 00 00 00  00 00  02 00 00 00 02 00 \"/a\"  01 00 00 00"), true, true,
       {"/a"}, {}},
      {"ends inside the id", Hex("07 00 00 00  05 00 \"j1\""), false, false, {}, {}},
      {"ends inside the sequence", Hex("07 00 00"), false, false, {}, {}},
      {"counts larger than the entries", Hex("07 00 00 00  02 00 \"j1\"  02 00 02 00 \"/a\""), true, false, {}, {}},
      {"no run list", Hex("07 00 00 00  02 00 \"j1\"  00 00"), true, false, {}, {}},
  };
  for (const auto& c : cases) {
    CopyExecParse p = ParseCopyExecJob(c.body);
    EXPECT_EQ(p.head, c.head) << c.name;
    EXPECT_EQ(p.lists, c.lists) << c.name;
    if (!c.lists) continue;
    EXPECT_EQ(p.job.copyFiles, c.copy) << c.name;
    EXPECT_EQ(p.job.runFiles, c.run) << c.name;
  }
  Bytes tooLong = Cat({Hex("07 00 00 00 00 00 00 00 00 00"), Bytes(kMaxCopyExecJob, 0)});
  EXPECT_FALSE(ParseCopyExecJob(tooLong).head);
}

// The copy name is the part after the last '/' or '\'. It is refused if empty, "." or "..", or if
// it holds a control character or NUL. Wire bytes are Windows-1252 and come back as UTF-8, so 0xE9
// becomes C3 A9.
TEST(CopyExecJob, CopyNamesArePlainNames) {
  const struct {
    const char* path;
    std::optional<std::string> name;
  } cases[] = {
      {"/srv/soft/setup.sh", "setup.sh"},
      {"\\\\host\\share\\dir\\Setup.exe", "Setup.exe"},
      {"plain", "plain"},
      {"/srv/a/b", "b"},
      {"/srv/..", std::nullopt},
      {"/srv/.", std::nullopt},
      {"/srv/dir/", std::nullopt},
      {"", std::nullopt},
      {"/srv/a\x01z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CopyName(c.path), c.name) << c.path;
  // The length argument keeps the embedded NUL, which a plain C string would have cut off.
  EXPECT_EQ(CopyName(std::string("/srv/a\0b", 8)), std::nullopt);
  EXPECT_EQ(CopyName("/srv/caf\xE9"), "caf\xC3\xA9");  // Windows-1252 on the wire
}

// ---- jobs against a temporary tree ------------------------------------------------------

class RemoteInstallTest : public testing::StartDirTest {
 protected:
  void SetUp() override {
    StartDirTest::SetUp();
    ear = testing::ListenOn("127.0.0.1");
    ASSERT_TRUE(ear);
    root = dir_ + "/soft";
    base = dir_ + "/run";
    fs::create_directories(root + "/tools");
    fs::create_directories(base);
    policy = MakeRemoteInstallPolicy(1, "127.0.0.1", root, "\\\\srv\\Soft=" + root);
    hooks.background = [](std::function<void()> work) { work(); };
    hooks.onUi = [](std::function<void()> step) { step(); };
    hooks.ask = [this](const RunQuestion& q, std::function<void(bool)> answer) {
      asked.push_back(q);
      answer(yes);
    };
    hooks.open = [this](const std::string& path) {
      opened.push_back(path);
      return openWorks;
    };
  }

  void Write(const std::string& relative, const std::string& content) {
    std::ofstream(root + "/" + relative, std::ios::binary) << content;
  }
  static Bytes Counted(const std::string& s) {
    ByteWriter w;
    w.str16(s);
    return w.take();
  }
  // A job of sequence 7, id "j1".
  static Bytes Job(const std::vector<std::string>& copy, const std::vector<std::string>& run) {
    ByteWriter w;
    w.u32(7).str16("j1").u16(static_cast<std::uint16_t>(copy.size()));
    for (const auto& f : copy) w.str16(f);
    w.u16(static_cast<std::uint16_t>(run.size()));
    for (const auto& f : run) w.str16(f);
    return w.take();
  }
  // Runs the job as if it came from the address; the acknowledgement's
  // bytes, none when nothing was sent.
  std::optional<Bytes> Run(const Bytes& body, const char* from = "127.0.0.1", WriteFn write = {}) {
    // Each run gets a fresh CRemoteInstall that acknowledges to ear's port and copies under base;
    // write, when given, replaces the file writer.
    CRemoteInstall install(hooks, {LocalPort(ear), base, 2000, std::move(write)});
    install.RunJob(body, Addr(from), policy);
    return AcceptAll(ear, 300);
  }
  // The files the jobs left under the base, by name.
  std::vector<std::string> Copies() {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(base))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Socket ear;
  std::string root, base;
  RemoteInstallPolicy policy;
  CRemoteInstall::Hooks hooks;
  std::vector<RunQuestion> asked;
  std::vector<std::string> opened;
  bool yes = true;
  bool openWorks = true;
};

// Code 13 10, then a length of 0C = 12 bytes: the sequence (4), the counted id 02 00 "j1" (4), the
// status (2) and 00 00. kFailed differs only in its status, 14 10 instead of 16 10.
const Bytes kPassed = Hex("13 10 0C 00 00 00  07 00 00 00  02 00 6A 31  16 10  00 00");
const Bytes kFailed = Hex("13 10 0C 00 00 00  07 00 00 00  02 00 6A 31  14 10  00 00");

TEST_F(RemoteInstallTest, AJobWithoutFilesIsAcknowledgedByteForByte) {
  EXPECT_EQ(Run(Job({}, {})), kPassed);
  EXPECT_EQ(Text("OstrelCliLog"), "");
}

// 70000 bytes is more than a u16 can count, and the i % 251 pattern does not repeat on
// power-of-two boundaries, so a cut or reordered copy would not match. The share path's host and
// share are matched regardless of case. The folder is owner-only (0700) and the file 0600.
TEST_F(RemoteInstallTest, CopiesAreWholePrivateAndNeverExecutable) {
  std::string big;
  for (int i = 0; i < 70000; ++i) big += static_cast<char>(i % 251);
  Write("big.bin", big);
  Write("tools/readme.txt", "hello");
  EXPECT_EQ(Run(Job({root + "/big.bin", "\\\\SRV\\soft\\tools\\readme.txt"}, {})), kPassed);
  EXPECT_EQ(Copies(), (std::vector<std::string>{"big.bin", "readme.txt"}));
  fs::path folder = fs::directory_iterator(base)->path();
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder / "big.bin").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream copy(folder / "big.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), big);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(opened.empty());
}

// One question covers the whole job: job id, server, and each run file's size and SHA-256 of the
// copy. The question text quotes the first 16 hex digits of the digest. The file opened is the
// copy, which still has no execute bit.
TEST_F(RemoteInstallTest, RunFilesOpenOnlyAfterTheUserSaysYes) {
  Write("setup.sh", "hello");
  EXPECT_EQ(Run(Job({}, {root + "/setup.sh"})), kPassed);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].jobId, "j1");
  EXPECT_EQ(asked[0].server, "127.0.0.1");
  ASSERT_EQ(asked[0].files.size(), 1u);
  EXPECT_EQ(asked[0].files[0].size, 5u);
  EXPECT_EQ(asked[0].files[0].sha256, "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
  std::string text = RunQuestionText(asked[0]);
  for (const char* part : {"127.0.0.1", "\"j1\"", "setup.sh", "5 bytes", "2cf24dba5fb0a30e"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(fs::path(opened[0]).filename(), "setup.sh");
  EXPECT_EQ(fs::status(opened[0]).permissions() & fs::perms::owner_exec, fs::perms::none);

  // A "no" fails the job without opening anything, and so does an open that fails after a "yes".
  opened.clear();
  yes = false;
  EXPECT_EQ(Run(Job({}, {root + "/setup.sh"})), kFailed);
  EXPECT_TRUE(opened.empty());
  yes = true;
  openWorks = false;
  EXPECT_EQ(Run(Job({}, {root + "/setup.sh"})), kFailed);
}

// The copy that succeeded stays, the job stops at the missing file, and the run list is never
// reached, so nothing is asked.
TEST_F(RemoteInstallTest, TheFirstFailedCopyEndsTheJob) {
  Write("a.txt", "a");
  Write("run.sh", "r");
  EXPECT_EQ(Run(Job({root + "/a.txt", root + "/missing.txt"}, {root + "/run.sh"})), kFailed);
  EXPECT_EQ(Copies(), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(asked.empty());
  EXPECT_NE(Text("OstrelCliLog").find("unable to copy " + root + "/missing.txt"), std::string::npos);
}

// Every job is checked whole before any copy is made, which is why base stays empty even where the
// first file alone would pass. The log is cleared for each case so that exactly one line can be
// required. In the duplicate-name case, the copy list and the run list clash.
TEST_F(RemoteInstallTest, RefusedJobsTouchNoFile) {
  Write("a.txt", "a");
  fs::create_directories(root + "/other");
  Write("other/a.txt", "b");
  const struct {
    const char* name;
    Bytes body;
    const char* allowed;  // the server jobs may come from; they come from 127.0.0.1
    int enabled;
    const char* logged;
  } cases[] = {
      {"remote install off", Job({root + "/a.txt"}, {}), "127.0.0.1", 0, "remote install is off"},
      {"another address", Job({root + "/a.txt"}, {}), "127.0.0.2", 1, "from 127.0.0.1, not the allowed server"},
      {"outside the roots", Job({dir_ + "/OstrelCliLog"}, {}), "127.0.0.1", 1, "not in an allowed folder"},
      {"a .. component", Job({root + "/../OstrelCliLog"}, {}), "127.0.0.1", 1, "not in an allowed folder"},
      {"a relative path", Job({"soft/a.txt"}, {}), "127.0.0.1", 1, "not in an allowed folder"},
      {"a share not in the map", Job({"\\\\other\\soft\\a.txt"}, {}), "127.0.0.1", 1, "not in an allowed folder"},
      {"the name ..", Job({root + "/.."}, {}), "127.0.0.1", 1, "no plain name"},
      {"an empty name", Job({root + "/"}, {}), "127.0.0.1", 1, "no plain name"},
      {"two files of one name", Job({root + "/a.txt"}, {root + "/other/a.txt"}), "127.0.0.1", 1,
       "two of its files are named a.txt"},
      {"lists cut short", Hex("07 00 00 00  02 00 \"j1\"  03 00"), "127.0.0.1", 1, "file lists are cut short"},
  };
  // Each case logs exactly one line, so the count of '\n' must be 1.
  for (const auto& c : cases) {
    policy.enabled = c.enabled == 1;
    policy.server = Addr(c.allowed);
    Put("OstrelCliLog", {});
    EXPECT_EQ(Run(c.body), kFailed) << c.name;
    EXPECT_TRUE(fs::is_empty(base)) << c.name;
    std::string log = Text("OstrelCliLog");
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": " << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.name << ": " << log;
  }
}

// Without a complete sequence and id there is nothing to address an acknowledgement to, so these
// bodies are dropped without one. The oversized body is logged as too long.
TEST_F(RemoteInstallTest, BodiesTooShortOrTooLongAreDroppedUnanswered) {
  EXPECT_EQ(Run({}), std::nullopt);
  EXPECT_EQ(Run(Hex("07 00 00 00  05 00 \"j1\"")), std::nullopt);
  Bytes tooLong = Cat({Job({}, {}), Bytes(kMaxCopyExecJob, 0)});
  EXPECT_EQ(Run(tooLong), std::nullopt);
  EXPECT_NE(Text("OstrelCliLog").find("too long"), std::string::npos);
}

// A write that takes fewer bytes than offered is continued until the file is whole. A write that
// fails with ENOSPC after half the file fails the job, and the partial copy is removed.
TEST_F(RemoteInstallTest, AShortWriteGoesOnAFailedWriteRemovesTheFile) {
  Write("a.txt", std::string(1000, 'x'));
  // A writer that takes at most 100 bytes at a time is only slow.
  EXPECT_EQ(Run(Job({root + "/a.txt"}, {}), "127.0.0.1",
                [](int fd, const void* p, std::size_t n) { return ::write(fd, p, std::min<std::size_t>(n, 100)); }),
            kPassed);
  fs::remove_all(base);
  fs::create_directories(base);
  // One that fails half-way leaves nothing behind.
  int calls = 0;
  EXPECT_EQ(Run(Job({root + "/a.txt"}, {}), "127.0.0.1",
                [&calls](int fd, const void* p, std::size_t n) -> long {
                  if (calls++ == 0) return ::write(fd, p, n / 2);
                  errno = ENOSPC;
                  return -1;
                }),
            kFailed);
  EXPECT_EQ(Copies(), std::vector<std::string>{});
}

// A symlink already sits at the destination name. The copy refuses rather than writing through it:
// the link's target keeps "mine" and the link itself is left in place.
TEST_F(RemoteInstallTest, ALinkPlantedAtTheDestinationIsNotFollowed) {
  Write("a.txt", "payload");
  std::string target = dir_ + "/target";
  std::ofstream(target) << "mine";
  ASSERT_EQ(::symlink(target.c_str(), (base + "/a.txt").c_str()), 0);
  int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  EXPECT_EQ(CopyFileToTemp(root + "/a.txt", folder, "a.txt"), std::nullopt);
  ::close(folder);
  std::ifstream kept(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
  EXPECT_TRUE(fs::is_symlink(base + "/a.txt"));
}

// With background null the object starts its own thread, and here every thread start fails with
// EAGAIN. The job is dropped with one log line carrying that code, no copy and no acknowledgement.
TEST_F(RemoteInstallTest, NoThreadForTheJobDropsItAndTheConsoleGoesOn) {
  Write("a.txt", "a");
  hooks.background = nullptr;  // the object's own threads, which cannot start here
  int code = testing::RunWhereSyscallsFail(testing::ThreadStartCalls(), EAGAIN, [this] {
    CRemoteInstall install(hooks, {LocalPort(ear), base, 2000, {}});
    bool started = install.RunJob(Job({root + "/a.txt"}, {}), Addr("127.0.0.1"), policy);
    return started ? 0 : 1;
  });
  EXPECT_EQ(code, 0);  // ended by itself, not by an exception nobody caught
  EXPECT_EQ(Text("OstrelCliLog"), "Remote install: no thread for the job's work, Code = " + std::to_string(EAGAIN) + "\n");
  EXPECT_TRUE(fs::is_empty(base));
  EXPECT_TRUE(testing::NoEarlierConnection(ear));  // no acknowledgement either
}

class SendToServerTest : public testing::StartDirTest {
 protected:
  void SetUp() override {
    StartDirTest::SetUp();
    ear = testing::ListenOn("127.0.0.1");
    ASSERT_TRUE(ear);
  }
  // The acknowledgement endpoint: loopback at ear's port.
  Endpoint Ear() const { return {Addr("127.0.0.1"), LocalPort(ear)}; }
  Socket ear;
};

// An empty body sends nothing and logs nothing. Address 0 is refused before any connect, logged
// with EDESTADDRREQ; a closed port is logged with ECONNREFUSED. A sent message is the two code
// bytes 13 10, a four-byte little-endian body length and the body.
TEST_F(SendToServerTest, NothingForAnEmptyBodyAndOneLineForAFailedConnect) {
  const std::string connectLine = "Socket Error! Unable to Connect Message! Remote Install, Code = ";
  EXPECT_FALSE(SendToServer(Ear(), COPY_EXECUTE_APP_ACK, {}));
  EXPECT_EQ(Text("OstrelCliLog"), "");
  EXPECT_TRUE(testing::NoEarlierConnection(ear));
  // No server known yet: 0.0.0.0 would reach this machine, here the ear.
  EXPECT_FALSE(SendToServer({0, LocalPort(ear)}, COPY_EXECUTE_APP_ACK, Hex("01")));
  EXPECT_EQ(Text("OstrelCliLog"), connectLine + std::to_string(EDESTADDRREQ) + "\n");
  EXPECT_TRUE(testing::NoEarlierConnection(ear));
  // A port where nobody listens.
  Endpoint closed;
  {
    Socket gone = testing::ListenOn("127.0.0.1");
    closed = {Addr("127.0.0.1"), LocalPort(gone)};
  }
  Put("OstrelCliLog", {});
  EXPECT_FALSE(SendToServer(closed, COPY_EXECUTE_APP_ACK, Hex("01")));
  EXPECT_EQ(Text("OstrelCliLog"), connectLine + std::to_string(ECONNREFUSED) + "\n");
  // One that works: code, length and body.
  EXPECT_TRUE(SendToServer(Ear(), COPY_EXECUTE_APP_ACK, Hex("02 03")));
  EXPECT_EQ(AcceptAll(ear, 5000), Hex("13 10  02 00 00 00  02 03"));
}

// Each errno that socket creation can fail with is logged as a failure to create the socket, with
// that code, and nothing is sent.
TEST_F(SendToServerTest, ASocketThatCannotBeMadeIsLoggedAsSuch) {
  for (int error : {EMFILE, ENFILE, ENOBUFS, ENOMEM, EAFNOSUPPORT}) {
    Put("OstrelCliLog", {});
    int sent = testing::RunWhereSyscallsFail({__NR_socket}, error, [this] {
      return SendToServer(Ear(), COPY_EXECUTE_APP_ACK, Hex("01")) ? 1 : 0;
    });
    EXPECT_EQ(sent, 0) << error;
    EXPECT_EQ(Text("OstrelCliLog"),
              "Socket Error! Unable to Create Socket, Remote Install!, Code = " + std::to_string(error) + "\n");
  }
}

}  // namespace
}  // namespace ostrel
