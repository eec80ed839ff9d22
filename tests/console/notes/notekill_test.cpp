// A console killed at each step of a received note's road: a child process
// runs the command port and the note store over a real "PostData", and is
// killed at its k-th write or sync of the file, or once the note is committed
// but before the port has heard so. This test plays the server: it hears
// "taken" (an orderly close) only of a note that "PostData" then holds, and
// a kill before that is a reset, never an orderly close from the system's
// own close of a dead process's sockets.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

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
  void NoteReceipt(Bytes) override {}
  void RemoteInstallJob(Bytes, std::uint32_t) override {}
  void StartBackup() override {}

 private:
  CNoteStore& store_;
  std::function<void()> beforeAnswer_;
};

// The console in this process, killed at its `killAt`-th step (from 0): a
// write or sync of "PostData", or, after them all, the answer of the note's
// ticket, once it is committed and before the port hears it. It says
// "ready" on the pipe once it listens on the port.
[[noreturn]] void RunConsole(std::uint16_t port, int killAt, int ready) {
  int calls = 0;
  auto step = [&] {
    if (calls++ == killAt) ::kill(::getpid(), SIGKILL);
  };
  FileWrites direct = FileWrites::Direct();
  FileWrites counted{[&](int fd, std::uint64_t at, ByteView bytes) { return step(), direct.write(fd, at, bytes); },
                     [&](int fd) { return step(), direct.sync(fd); }};
  auto file = std::make_unique<CompoundFile>(counted);
  if (file->Open(StartPath(kNoteStoreFile)) != CompoundFile::OpenResult::Opened) ::_exit(2);
  calls = 0;  // the steps are the note's, not the file's opening
  testing::MemoryProfileStore profile;
  testing::ProfileStoreScope profileScope{&profile};
  testkit::PostedCalls posted;
  CNoteStore store(std::move(file), nullptr, nullptr);
  store.SetPoster([&](std::function<void()> f) { posted.Post(std::move(f)); });
  ToTheStore events(store, step);
  ServerAddress server;
  server.set(testing::Addr("127.0.0.1"), true);
  CommandListener listener(server, events);
  if (!listener.start(port)) ::_exit(3);
  (void)!::write(ready, "r", 1);
  posted.RunUntil([] { return false; }, 10'000);
  ::_exit(0);
}

// What the server sends after MESSAGE's code: H, C, D = 20, 42, 12.
const Bytes kNote =
    Hex("07000000 14000000 2a000000 0c000000"
        "00 03  03 00 \"pc2\"  03 00 \"pc1\"  00 00  00 00  00000000"
        "00 00  00 00  00000000 00000000 C8000000 C8000000  EDEAD300 BEB36300 0000FF00"
        "01 00  00 01  02 00 \"Hi\"  01 00"
        "\"{\\rtf1 kept}\"");

class NoteKillTest : public testing::StartDirTest {};

TEST_F(NoteKillTest, TheServerHearsTakenOnlyOfANoteThatPostDataHolds) {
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
    Socket free = testing::ListenOn("127.0.0.1");
    const std::uint16_t port = LocalPort(free);
    free.close();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) RunConsole(port, killAt, ready[1]);
    ::close(ready[1]);
    char r;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ::close(ready[0]);

    Socket server = testing::ConnectFrom("127.0.0.1", port);
    ASSERT_TRUE(server);
    const Bytes message = Cat({Hex("05 10"), kNote});
    ASSERT_TRUE(SendAll(server, message.data(), message.size()));
    ::shutdown(server.fd(), SHUT_WR);
    const testing::PeerEnd end = testing::EndWithin(server, 10'000);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool killed = WIFSIGNALED(status);

    std::optional<CompoundElement> file = ParseCompoundFile(Get(kNoteStoreFile));
    ASSERT_TRUE(file) << "the file is the old one or the new one, whole";
    bool holds = false;
    for (const CompoundElement& e : file->children)
      holds = holds || (e.name == NoteStreamName('D', 0) && AsString(e.data) == "{\\rtf1 kept}");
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
