// Note windows on the offscreen screen over a note store in memory: the
// store with real CNoteWnd windows within one memory budget (a fixture may
// give its own), a sender that keeps what it is given, and the host's
// questions and boxes answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "console/notes/gui/notewindows.h"
#include "console/notes/gui/notewnd.h"
#include "console/notes/notecommands.h"
#include "console/notes/notememory.h"
#include "console/notes/notestore.h"
#include "console/notes/notestreams.h"
#include "memoryprofile.h"
#include "notes/fakenotes.h"
#include "qtapp.h"

namespace ostrel::testing {

// Keeps the messages; the test says how each send ended.
class KeptSender final : public NoteSender {
 public:
  void Send(Bytes message, Done done) override {
    messages.push_back(std::move(message));
    dones.push_back(std::move(done));
  }
  std::vector<Bytes> messages;
  std::vector<Done> dones;
};

class NoteWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    auto sender = std::make_unique<KeptSender>();
    this->sender = sender.get();
    store = std::make_unique<CNoteStore>(std::make_unique<BorrowedCompound>(file), nullptr, std::move(sender));
    store->SetInform([this](const std::string& text) { told.push_back(QString::fromStdString(text)); });
    NoteWindowHost host;
    host.store = store.get();
    memory = std::make_shared<NoteMemory>(MemoryBudget());
    host.memory = memory;
    host.askYesNo = [this](QWidget*, const QString& q) {
      asked.push_back(q);
      return answer;
    };
    host.inform = [this](QWidget*, const QString& t) { told.push_back(t); };
    host.sendTo = [this](QWidget*) {
      ++sendToAsked;
      return sendTo;
    };
    host.editAppearance = [this](QWidget*, NoteAppearance& look) {
      if (!appearance) return false;
      look = *appearance;
      return true;
    };
    host.linkOpener = [this](QWidget*) {
      return LinkOpener{[](const std::string&) { return false; },
                        [this](const std::string& url) {
                          opened.push_back(url);
                          return true;
                        }};
    };
    windows = std::make_unique<CNoteWindows>(host);
    store->SetWindowFactory(windows.get());
  }
  void TearDown() override {
    store.reset();
    Flush();
  }
  // Deferred deletions and posted commands run.
  static void Flush() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  CNoteWnd* New() { return static_cast<CNoteWnd*>(store->NewNote()); }
  // Runs a command as the body's menu posts it.
  void Run(CNoteWnd* note, unsigned id) {
    note->Command(id);
    Flush();
  }
  // A received note stored as number n, opened.
  CNoteWnd* Received(const char* sender, const char* to, const char* cc, const std::string& body) {
    NoteRecord r;
    r.Sender = sender;
    r.ReceivedTo = to;
    r.ReceivedCc = cc;
    r.Title = "Lunch";
    r.Flags = NOTE_READONLY | NOTE_RECEIVED;
    std::uint16_t n = static_cast<std::uint16_t>(store->OpenNotes().size() + 7);
    r.Id = n;
    file.Write(NoteStreamName('C', n), *WriteNoteRecord(r));
    file.Write(NoteStreamName('D', n), AsBytes(body));
    EXPECT_TRUE(store->OpenNote(n, false));
    return static_cast<CNoteWnd*>(store->OpenNotes().back());
  }

  MemoryProfileStore profile;
  ProfileStoreScope profileScope{&profile};
  // What every window's body holds together.
  virtual std::uint64_t MemoryBudget() const { return kNoteMemoryBudget; }

  MemoryCompound file;
  std::shared_ptr<NoteMemory> memory;
  KeptSender* sender = nullptr;
  std::unique_ptr<CNoteStore> store;
  std::unique_ptr<CNoteWindows> windows;
  QStringList asked, told;
  bool answer = true;
  std::optional<SendToChoice> sendTo;
  int sendToAsked = 0;
  std::optional<NoteAppearance> appearance;
  std::vector<std::string> opened;
};

}  // namespace ostrel::testing
