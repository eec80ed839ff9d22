// For the virtual LAN: the console's note store on a host without note
// windows sends one note to the server and waits for its delivery report on
// the command port, as a console's Send command and command thread would.
// Prints "send <ok|failed>", then "receipt <failed To>|<failed Cc>|<failed
// Bcc> flags <stored flags>" when the report came.
//
//   notesend <server address> <to> <text> <seconds>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "console/core/link/commandlistener.h"
#include "console/core/startdir.h"
#include "console/notes/notestore.h"
#include "console/notes/format/rtfwriter.h"
#include "fakenotes.h"

using namespace ostrel;

namespace {

class Receipts final : public LinkEvents {
 public:
  Receipts(testing::PostedCalls& calls, CNoteStore& store) : calls_(calls), store_(store) {}
  void TrayLookChanged(const TrayLook&) override {}
  void ForgetLogin() override {}
  void NoteReceived(ForwardedNote, NoteTicket) override {}
  void NoteReceipt(Bytes buffer, NoteTicket ticket) override {
    calls_.Post([this, buffer = std::move(buffer), ticket]() mutable {
      if (store_.ApplyReceipt(buffer)) ticket.Kept();
      received = true;
    });
  }
  void RemoteInstallJob(Bytes, std::uint32_t) override {}
  void StartBackup() override {}
  bool received = false;

 private:
  testing::PostedCalls& calls_;
  CNoteStore& store_;
};

// The send and its report, with a note store in the start directory.
int SendOne(char** argv) {
  ServerAddress server;
  server.set(*ParseDotted(argv[1]), true);
  testing::PostedCalls calls;
  auto file = std::make_unique<CompoundFile>();
  file->Open(StartPath(kNoteStoreFile));
  testing::FakeWindows windows;
  CNoteStore store(std::move(file), &windows,
                   std::make_unique<WorkerNoteSender>([&server] { return server.requestEndpoint(); },
                                                      [&calls](std::function<void()> f) { calls.Post(std::move(f)); }));
  Receipts receipts(calls, store);
  CommandListener listener(server, receipts);
  if (!listener.start()) return std::fprintf(stderr, "cannot listen on the command port\n"), 1;

  auto* note = static_cast<testing::FakeNoteWindow*>(store.NewNote());
  note->note.Title = "Through the relay";
  note->recipients.To = argv[2];
  RtfText text;
  text.text = argv[3];
  RtfDocument body;
  body.paragraphs.emplace_back().items.emplace_back(std::move(text));
  note->body = WriteRtf(body);
  const int seconds = std::atoi(argv[4]);
  bool sent = store.SendNote(note) &&
              calls.RunUntil([&] { return note->marked || !note->results.empty(); }, seconds * 1000) && note->marked;
  std::printf("send %s\n", sent ? "ok" : "failed");
  std::fflush(stdout);
  if (sent && calls.RunUntil([&] { return receipts.received; }, seconds * 1000)) {
    NoteRecord stored = *store.ReadRecord(note->note.Id);
    std::printf("receipt %s|%s|%s flags %u\n", stored.FailedTo.c_str(), stored.FailedCc.c_str(),
                stored.FailedBcc.c_str(), stored.Flags);
  }
  listener.stop();
  return sent ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return std::fprintf(stderr, "usage: notesend <server> <to> <text> <seconds>\n"), 2;
  char dir[] = "/tmp/notesend-XXXXXX";
  if (!::mkdtemp(dir) || !InitStartDirectory(dir)) return 1;
  int result = SendOne(argv);
  std::filesystem::remove_all(dir);
  return result;
}
