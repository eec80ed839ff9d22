// For the virtual LAN: the console's own note window, offscreen, sends one
// note through the server with its Send To command and shows the delivery
// report in its caption, as on a desktop. Prints "frames <n>" once the
// report came (the sending frames the caption showed before it), then
// "caption <send state> failed <To>|<Cc>|<Bcc> flags <stored flags>";
// "send failed" when no report came in time.
//
//   notewindowsend <server address> <to> <text> <seconds>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <filesystem>
#include <string>

#include "console/core/link/commandlistener.h"
#include "console/core/startdir.h"
#include "console/notes/gui/desktopnotehost.h"
#include "console/notes/gui/noterichedit.h"
#include "console/notes/gui/notewindows.h"
#include "console/notes/gui/notewnd.h"
#include "console/notes/notecommands.h"
#include "console/notes/notestore.h"

using namespace ostrel;

namespace {

// The command thread's delivery report, handed to the user-interface thread.
class Receipts final : public LinkEvents {
 public:
  Receipts(QObject& ui, CNoteStore& store) : ui_(ui), store_(store) {}
  void TrayLookChanged(const TrayLook&) override {}
  void ForgetLogin() override {}
  void NoteReceived(ForwardedNote, NoteTicket) override {}
  void NoteReceipt(Bytes buffer, NoteTicket ticket) override {
    QMetaObject::invokeMethod(
        &ui_,
        [this, buffer = std::move(buffer), ticket]() mutable {
          if (store_.ApplyReceipt(buffer)) ticket.Kept();
          received = true;
        },
        Qt::QueuedConnection);
  }
  void RemoteInstallJob(Bytes, std::uint32_t) override {}
  void StartBackup() override {}
  bool received = false;

 private:
  QObject& ui_;
  CNoteStore& store_;
};

int SendOne(QApplication& app, char** argv) {
  ServerAddress server;
  server.set(*ParseDotted(argv[1]), true);
  auto file = std::make_unique<CompoundFile>();
  file->Open(StartPath(kNoteStoreFile));
  auto post = [&app](std::function<void()> f) { QMetaObject::invokeMethod(&app, std::move(f), Qt::QueuedConnection); };
  CNoteStore store(std::move(file), nullptr,
                   std::make_unique<WorkerNoteSender>([&server] { return server.requestEndpoint(); }, post));
  NoteWindowHost host = DesktopNoteWindowHost(&store, nullptr, nullptr);
  const std::string to = argv[2];
  host.sendTo = [&to](QWidget*) { return std::optional<SendToChoice>(SendToChoice{to, "", false}); };
  CNoteWindows windows(host);
  store.SetWindowFactory(&windows);
  Receipts receipts(app, store);
  CommandListener listener(server, receipts);
  if (!listener.start()) return std::fprintf(stderr, "cannot listen on the command port\n"), 1;

  auto* note = static_cast<CNoteWnd*>(store.NewNote());
  note->Note().Title = "From a note window";
  note->Body()->setPlainText(QString::fromUtf8(argv[3]));
  note->Command(ID_NOTE_SEND_TO);
  // The caption while the note is on its way, then with the report.
  int frames = 0, last = note->Status();
  QElapsedTimer timer;
  timer.start();
  while (!receipts.received && timer.elapsed() < std::atoi(argv[4]) * 1000) {
    app.processEvents(QEventLoop::AllEvents, 20);
    if (note->Status() != last && (note->Status() == kSendFrame1 || note->Status() == kSendFrame2)) ++frames;
    last = note->Status();
    QThread::msleep(5);
  }
  listener.stop();
  if (!receipts.received) return std::printf("send failed\n"), 1;
  NoteRecord stored = *store.ReadRecord(note->Note().Id);
  std::printf("frames %d\ncaption %d failed %s|%s|%s flags %u\n", frames, note->Status(), note->Note().FailedTo.c_str(),
              note->Note().FailedCc.c_str(), note->Note().FailedBcc.c_str(), stored.Flags);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return std::fprintf(stderr, "usage: notewindowsend <server> <to> <text> <seconds>\n"), 2;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  char dir[] = "/tmp/notewindowsend-XXXXXX";
  if (!::mkdtemp(dir) || !InitStartDirectory(dir)) return 1;
  int result = SendOne(app, argv);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::filesystem::remove_all(dir);
  return result;
}
