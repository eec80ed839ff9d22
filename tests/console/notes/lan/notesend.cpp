// For the virtual LAN: the console's note store on a host without note
// windows sends one note to the server and waits for its delivery report on
// the command port, as a console's Send command and command thread would.
// Prints "send <ok|failed>", then "receipt <failed To>|<failed Cc>|<failed
// Bcc> flags <stored flags>" when the report came.
//
//   notesend <server address> <to> <text> <seconds>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "console/core/commandlistener.h"
#include "console/core/startdir.h"
#include "console/notes/notestore.h"
#include "console/notes/rtfwriter.h"
#include "fakenotes.h"

using namespace ostrel;

namespace {

// The user-interface thread of this program: calls handed over and run here.
class Calls {
 public:
  void Post(std::function<void()> f) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(f));
    ready_.notify_all();
  }
  // Runs calls until `done` holds or the time is up.
  bool RunUntil(const std::function<bool()>& done, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      std::unique_lock<std::mutex> guard(lock_);
      if (!ready_.wait_until(guard, until, [this] { return !calls_.empty(); })) return false;
      std::function<void()> f = std::move(calls_.front());
      calls_.pop_front();
      guard.unlock();
      f();
    }
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> calls_;
};

class Receipts final : public LinkEvents {
 public:
  Receipts(Calls& calls, CNoteStore& store) : calls_(calls), store_(store) {}
  void TrayLookChanged(const TrayLook&) override {}
  void ForgetLogin() override {}
  void NoteReceived(Bytes) override {}
  void NoteReceipt(Bytes buffer) override {
    calls_.Post([this, buffer = std::move(buffer)] {
      store_.ApplyReceipt(buffer);
      received = true;
    });
  }
  void RemoteInstallJob(Bytes) override {}
  void StartBackup() override {}
  bool received = false;

 private:
  Calls& calls_;
  CNoteStore& store_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return std::fprintf(stderr, "usage: notesend <server> <to> <text> <seconds>\n"), 2;
  char dir[] = "/tmp/notesend-XXXXXX";
  if (!::mkdtemp(dir) || !InitStartDirectory(dir)) return 1;
  ServerAddress server;
  server.set(*ParseDotted(argv[1]), true);
  Calls calls;
  auto file = std::make_unique<CompoundFile>();
  file->Open(StartPath(kNoteStoreFile));
  testing::FakeWindows windows;
  CNoteStore store(std::move(file), &windows,
                   std::make_unique<ThreadNoteSender>([&server] { return server.requestEndpoint(); },
                                                      [&calls](std::function<void()> f) { calls.Post(std::move(f)); }));
  Receipts receipts(calls, store);
  CommandListener listener(server, receipts);
  if (!listener.start()) return std::fprintf(stderr, "cannot listen on the command port\n"), 1;

  auto* note = static_cast<testing::FakeNoteWindow*>(store.NewNote());
  note->note.Title = "Through the relay";
  note->recipients.To = argv[2];
  note->body = WriteRtf(RtfDocument{{RtfParagraph{RtfAlign::Left, 0, 0, false, {RtfText{{}, argv[3]}}}}});
  const int seconds = std::atoi(argv[4]);
  bool sent = store.SendNote(note) &&
              calls.RunUntil([&] { return note->marked || !note->results.empty(); }, seconds) && note->marked;
  std::printf("send %s\n", sent ? "ok" : "failed");
  std::fflush(stdout);
  if (sent && calls.RunUntil([&] { return receipts.received; }, seconds)) {
    NoteRecord stored = *store.ReadRecord(note->note.Id);
    std::printf("receipt %s|%s|%s flags %u\n", stored.FailedTo.c_str(), stored.FailedCc.c_str(),
                stored.FailedBcc.c_str(), stored.Flags);
  }
  listener.stop();
  return sent ? 0 : 1;
}
