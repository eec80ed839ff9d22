// A received note is told taken only once "PostData" holds it, end to end:
// the command port and the note store over a real "PostData", with this test
// playing the server, which hears "taken" (an orderly close) or not (a
// reset). A store whose commit stalls keeps the connection open meanwhile,
// one whose commit fails refuses the note; a console killed at each step of
// the note's road (a child process, killed at its k-th write or sync of the
// file, or once the note is committed but before the port has heard so) is
// never taken for one that kept the note: the system's own close of a dead
// process's sockets is a reset.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "console/core/link/commandlistener.h"
#include "console/notes/format/compoundfile.h"
#include "console/notes/format/compoundfilereader.h"
#include "console/notes/notestore.h"
#include "console/notes/notestreams.h"
#include "golden.h"
#include "loopback.h"
#include "memoryprofile.h"
#include "startdir_fixture.h"
#include "testkit/postedcalls.h"

namespace ostrel {
namespace {

// The console's end of the test: notes go to the store, the rest nowhere.
class ToTheStore final : public LinkEvents {
 public:
  ToTheStore(CNoteStore& store, std::function<void()> beforeAnswer) : store_(store), beforeAnswer_(beforeAnswer) {}
  void TrayLookChanged(const TrayLook&) override {}
  void ForgetLogin() override {}
  void NoteReceived(ForwardedNote note, NoteTicket ticket) override {
    store_.Arrived(std::move(note), NoteTicket([this, ticket](bool kept) mutable {
                     beforeAnswer_();
                     kept ? ticket.Kept() : ticket.NotKept();
                   }));
  }
  void NoteReceipt(Bytes, NoteTicket t) override { t.Kept(); }
  void RemoteInstallJob(Bytes, std::uint32_t) override {}
  void StartBackup() override {}

 private:
  CNoteStore& store_;
  std::function<void()> beforeAnswer_;
};

// The console's side: the note store over "PostData", whose writes and
// syncs go through `writes`, and the command port on the port handing notes
// to it. The store's thread is the one that runs `posted`.
struct KeepingConsole {
  KeepingConsole(
      FileWrites writes, std::uint16_t port, std::function<void()> beforeAnswer = [] {})
      : store(Open(std::move(writes)), nullptr, nullptr), events(store, std::move(beforeAnswer)) {
    store.SetPoster([this](std::function<void()> f) { posted.Post(std::move(f)); });
    server.set(testing::Addr("127.0.0.1"), true);
    listening = listener.start(port);
  }
  static std::unique_ptr<CompoundFile> Open(FileWrites writes) {
    auto file = std::make_unique<CompoundFile>(std::move(writes));
    if (file->Open(StartPath(kNoteStoreFile)) == CompoundFile::OpenResult::Failed) file.reset();
    return file;
  }

  testing::MemoryProfileStore profile;
  testing::ProfileStoreScope profileScope{&profile};
  testkit::PostedCalls posted;
  CNoteStore store;
  ToTheStore events;
  ServerAddress server;
  CommandListener listener{server, events};
  bool listening = false;
};

// The console in this process, killed at its `killAt`-th step (from 0): a
// write or sync of "PostData", or, after them all, the answer of the note's
// ticket, once it is committed and before the port hears it. It says
// "ready" on the pipe once it listens on the port.
[[noreturn]] void RunConsole(std::uint16_t port, int killAt, int ready) {
  int calls = -1;  // the steps are the note's, not the file's opening
  auto step = [&] {
    if (calls >= 0 && calls++ == killAt) ::kill(::getpid(), SIGKILL);
  };
  FileWrites direct = FileWrites::Direct();
  KeepingConsole console({[&](int fd, std::uint64_t at, ByteView bytes) { return step(), direct.write(fd, at, bytes); },
                          [&](int fd) { return step(), direct.sync(fd); }},
                         port, step);
  if (!console.listening) ::_exit(3);
  calls = 0;
  (void)!::write(ready, "r", 1);
  console.posted.RunUntil([] { return false; }, 10'000);
  ::_exit(0);
}

// What the server sends after MESSAGE's code: H, C, D = 20, 42, 12.
const Bytes kNote =
    Hex("07000000 14000000 2a000000 0c000000"
        "00 03  03 00 \"pc2\"  03 00 \"pc1\"  00 00  00 00  00000000"
        "00 00  00 00  00000000 00000000 C8000000 C8000000  EDEAD300 BEB36300 0000FF00"
        "01 00  00 01  02 00 \"Hi\"  01 00"
        "\"{\\rtf1 kept}\"");

class NoteKeptTest : public testing::StartDirTest {
 protected:
  static constexpr int kPortAttempts = 20;
  // A port nobody listens on now.
  static std::uint16_t FreePort() {
    Socket free = testing::ListenOn("127.0.0.1");
    return LocalPort(free);
  }
  // The note sent as the server sends it, its sending ended.
  static Socket Deliver(std::uint16_t port) {
    Socket server = testing::ConnectFrom("127.0.0.1", port);
    const Bytes message = Cat({Hex("05 10"), kNote});
    if (server && SendAll(server, message.data(), message.size())) ::shutdown(server.fd(), SHUT_WR);
    return server;
  }
  bool PostDataHoldsTheNote() {
    std::optional<CompoundElement> file = ParseCompoundFile(Get(kNoteStoreFile));
    EXPECT_TRUE(file) << "the file is the old one or the new one, whole";
    for (const CompoundElement& e : file ? file->children : std::vector<CompoundElement>())
      if (e.name == NoteStreamName('D', 0) && AsString(e.data) == "{\\rtf1 kept}") return true;
    return false;
  }
};

// The store's thread is held in the commit's sync until the test lets it
// go: meanwhile the server waits; a sync that fails refuses the note.
TEST_F(NoteKeptTest, TheServerWaitsWhileTheCommitStallsAndIsRefusedWhenItFails) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the commit fails" : "the commit stalls, then ends");
    ::unlink(StartPath(kNoteStoreFile).c_str());
    std::atomic<bool> inSync{false}, letGo{false};
    FileWrites direct = FileWrites::Direct();
    std::optional<KeepingConsole> listening;
    // Another process may take the free port before the console listens on it.
    for (int attempt = 0; attempt < kPortAttempts && !(listening && listening->listening); ++attempt) {
      listening.reset();
      listening.emplace(FileWrites{direct.write,
                                   [&](int fd) {
                                     inSync = true;
                                     while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                     return !fails && direct.sync(fd);
                                   }},
                        FreePort());
    }
    ASSERT_TRUE(listening->listening);
    KeepingConsole& console = *listening;
    const std::uint16_t port = console.listener.port();
    std::thread storeThread([&] { console.posted.RunOne(10'000); });
    Socket server = Deliver(port);
    for (int i = 0; i < 1000 && !inSync; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(inSync);
    EXPECT_EQ(testing::EndWithin(server, 500), testing::PeerEnd::Open) << "not told taken while the commit stalls";
    letGo = true;
    storeThread.join();
    EXPECT_EQ(testing::EndWithin(server, 5000), fails ? testing::PeerEnd::Reset : testing::PeerEnd::InOrder);
    console.listener.stop();
    EXPECT_EQ(PostDataHoldsTheNote(), !fails);
  }
}

TEST_F(NoteKeptTest, AConsoleKilledAtAnyStepIsNeverToldTakenWithoutTheNote) {
  std::size_t resets = 0;
  bool resetOnceKept = false;
  for (int killAt = 0;; ++killAt) {
    SCOPED_TRACE("killed at step " + std::to_string(killAt));
    ASSERT_LT(killAt, 200) << "a note's commit takes a few dozen writes";
    ::unlink(StartPath(kNoteStoreFile).c_str());
    {
      CompoundFile fresh;
      ASSERT_EQ(fresh.Open(StartPath(kNoteStoreFile)), CompoundFile::OpenResult::Created);
    }
    std::uint16_t port = 0;
    pid_t child = -1;
    // Another process may take the free port before the child listens on
    // it: the child then ends without saying ready, and another port is tried.
    for (int attempt = 0; attempt < kPortAttempts && child < 0; ++attempt) {
      port = FreePort();
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t started = ::fork();
      ASSERT_GE(started, 0);
      if (started == 0) RunConsole(port, killAt, ready[1]);
      ::close(ready[1]);
      char r;
      const bool listens = ::read(ready[0], &r, 1) == 1;
      ::close(ready[0]);
      if (listens) {
        child = started;
      } else {
        ::waitpid(started, nullptr, 0);
      }
    }
    ASSERT_GT(child, 0) << "the console never listened";

    Socket server = Deliver(port);
    ASSERT_TRUE(server);
    const testing::PeerEnd end = testing::EndWithin(server, 10'000);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool killed = WIFSIGNALED(status);

    const bool holds = PostDataHoldsTheNote();
    ASSERT_NE(end, testing::PeerEnd::Open) << "the console said nothing";
    if (end == testing::PeerEnd::InOrder) {
      EXPECT_TRUE(holds) << "taken, so kept";
      break;
    }
    EXPECT_TRUE(killed);
    ++resets;
    resetOnceKept = resetOnceKept || holds;
  }
  EXPECT_GT(resets, 5u) << "a kill at each write of the commit";
  EXPECT_TRUE(resetOnceKept) << "a kill after the commit: kept, but not said to be";
}

}  // namespace
}  // namespace ostrel
