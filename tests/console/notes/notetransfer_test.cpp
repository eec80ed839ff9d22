// Note transfer: a forwarded note is stored whole or not at all, delivery
// reports reach only notes sent from here, and MESSAGE goes out byte for byte
// on a worker while the user-interface thread takes the outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

#include "console/notes/notestore.h"
#include "console/notes/notestreams.h"
#include "fakenotes.h"
#include "forwardednote.h"
#include "golden.h"
#include "loopback.h"
#include "memoryprofile.h"
#include "platform/hostname.h"
#include "platform/textcodec.h"
#include "startdir_fixture.h"
#include "syscallfault.h"

namespace ostrel {
namespace {

using testing::FakeNoteWindow;
using testing::MemoryCompound;

// The note record "Hi", priority 1, head only: what an old sender writes.
const Bytes kControl = Hex(
    "00 00  00 00  00000000 00000000 C8000000 C8000000  EDEAD300 BEB36300 0000FF00"
    "01 00  00 01  02 00 \"Hi\"  01 00");
// Version 0x0300 (low byte first on this leg), pc2 to pc1, cc pc4.
const Bytes kHeader = Hex("00 03  03 00 \"pc2\"  03 00 \"pc1\"  03 00 \"pc4\"  00 00  00000000 00000000");
const Bytes kBody = Hex("\"{\\rtf1 hi}\"");

Bytes U32(std::uint64_t v) {
  Bytes b(4);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

// What the server sends after the MESSAGE code, and the note the command
// port makes of it.
Bytes Leg2Bytes(const Bytes& header, const Bytes& control, const Bytes& body) {
  return Cat({U32(7), U32(header.size()), U32(control.size()), U32(body.size()), header, control, body});
}
ForwardedNote Leg2(const Bytes& header, const Bytes& control, const Bytes& body) {
  return testing::ReadForwardedNote(Leg2Bytes(header, control, body)).value();
}

class TransferTest : public testing::StartDirTest {
 protected:
  void SetUp() override {
    StartDirTest::SetUp();
    Make(nullptr);
  }
  void TearDown() override {
    store.reset();
    StartDirTest::TearDown();
  }
  void Make(std::unique_ptr<NoteSender> sender) {
    store.reset();
    store = std::make_unique<CNoteStore>(std::make_unique<testing::BorrowedCompound>(file), &windows, std::move(sender));
    store->SetInform([this](const std::string& text) { informed.push_back(text); });
  }
  std::string Log() { return Text("OstrelCliLog"); }

  testing::MemoryProfileStore profile;
  testing::ProfileStoreScope profileScope{&profile};
  testing::FakeWindows windows;
  MemoryCompound file;
  std::unique_ptr<CNoteStore> store;
  std::vector<std::string> informed;
};

TEST_F(TransferTest, AForwardedNoteIsStoredAsReceivedAndOpened) {
  NoteRecord earlier;
  file.working["C        4"] = *WriteNoteRecord(earlier);
  ASSERT_TRUE(store->ReceiveNote(Leg2(kHeader, kControl, kBody)));
  NoteRecord r = *store->ReadRecord(5);
  EXPECT_EQ(r.Id, 5) << "the next free number, not the sender's";
  EXPECT_EQ(r.Sender, "pc2");
  EXPECT_EQ(r.ReceivedTo, "pc1");
  EXPECT_EQ(r.ReceivedCc, "pc4");
  EXPECT_EQ(r.Flags, NOTE_READONLY | NOTE_RECEIVED);
  EXPECT_EQ(r.Title, "Hi");
  EXPECT_EQ(r.Priority, 1u);
  EXPECT_EQ(r.StayOnTop, 1u);
  EXPECT_EQ(r.Version, NOTE_VERSION);
  EXPECT_EQ(file.committed.at("D        5"), kBody);
  // Opened at the desktop's place with its own size; that place is stored.
  FakeNoteWindow* w = windows.Last();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->body, "{\\rtf1 hi}");
  EXPECT_EQ(r.Rect, (NoteRect{100, 80, 300, 280}));
  EXPECT_TRUE(store->IsNoteOpen(5));

  // An old version has no Cc; the profile may keep received notes below others.
  profile.WriteInt("Default", "ShowReceivedOnTop", 0);
  ASSERT_TRUE(store->ReceiveNote(Leg2(Hex("00 02  03 00 \"pc2\"  03 00 \"pc1\""), kControl, kBody)));
  NoteRecord old = *store->ReadRecord(6);
  EXPECT_EQ(old.ReceivedCc, "");
  EXPECT_EQ(old.StayOnTop, 0u);
}

TEST_F(TransferTest, NothingIsStoredFromABrokenNote) {
  // Cut short or past a cap: the command port never hands the note over.
  const Bytes good = Leg2Bytes(kHeader, kControl, kBody);
  std::vector<std::pair<std::string, Bytes>> unread;
  for (std::size_t n = 0; n < 16; ++n) unread.emplace_back("cut at " + std::to_string(n), Bytes(good.begin(), good.begin() + n));
  unread.emplace_back("one byte short", Bytes(good.begin(), good.end() - 1));
  // Lengths whose 32-bit sum wraps to what the buffer holds.
  unread.emplace_back("H + C wraps", Cat({U32(7), U32(0xFFFFFFF0), U32(0x20), U32(0), Bytes(16, 0)}));
  unread.emplace_back("all lengths huge", Cat({U32(7), U32(0xFFFFFFFF), U32(0xFFFFFFFF), U32(0xFFFFFFFF), kHeader}));
  Bytes longHeader = kHeader;
  longHeader.resize(65536, 0);
  unread.emplace_back("header over 65535", Leg2Bytes(longHeader, kControl, kBody));
  for (const auto& [what, buffer] : unread) EXPECT_FALSE(testing::ReadForwardedNote(buffer)) << what;

  // Whole, but the store cannot read it.
  std::vector<std::pair<std::string, ForwardedNote>> cases;
  cases.emplace_back("header cut in To", Leg2(Hex("00 03  03 00 \"pc2\"  09 00 \"pc1\""), kControl, kBody));
  cases.emplace_back("header without Cc", Leg2(Hex("00 03  03 00 \"pc2\"  03 00 \"pc1\""), kControl, kBody));
  cases.emplace_back("record cut in Title", Leg2(kHeader, Bytes(kControl.begin(), kControl.begin() + 39), kBody));
  cases.emplace_back("record without its tail's end",
                     Leg2(kHeader, Cat({kControl, Hex("00 03  00 00  00 00  00 00  01")}), kBody));
  for (const auto& [what, note] : cases) {
    EXPECT_FALSE(store->ReceiveNote(note)) << what;
    EXPECT_TRUE(file.working.empty()) << what;
  }
  EXPECT_EQ(file.commits, 0);
  EXPECT_TRUE(windows.made.empty());
  EXPECT_NE(Log().find("Received note not stored: broken header"), std::string::npos);
  EXPECT_NE(Log().find("Received note not stored: broken note record"), std::string::npos);
}

TEST_F(TransferTest, ANoteTheStoreCannotKeepStillOpensAndTheUserIsToldOnce) {
  struct Case {
    const char* name;
    std::function<void()> breakStore;
    const char* why;
  };
  const Case cases[] = {
      {"commit fails", [this] { file.failCommit = true; }, "PostData cannot be written"},
      {"no store",
       [this] {
         store = std::make_unique<CNoteStore>(nullptr, &windows, nullptr);
         store->SetInform([this](const std::string& text) { informed.push_back(text); });
         store->SetStorageProblem("PostData cannot be used: Is a directory");
       },
       "PostData cannot be used: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(nullptr);
    file = MemoryCompound();
    windows.made.clear();
    informed.clear();
    c.breakStore();
    const auto before = file.working;
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(store->ReceiveNote(Leg2(kHeader, kControl, kBody)));
    // Both open as received notes not yet saved; nothing half-written stays.
    ASSERT_EQ(windows.made.size(), 2u);
    for (const auto& w : windows.made) {
      EXPECT_EQ(w->note.Sender, "pc2");
      EXPECT_EQ(w->note.Flags, NOTE_READONLY | NOTE_RECEIVED);
      EXPECT_EQ(w->body, "{\\rtf1 hi}");
      EXPECT_FALSE(w->stored);
      EXPECT_TRUE(w->modified);
    }
    EXPECT_EQ(file.working, before);
    EXPECT_EQ(informed, std::vector<std::string>{std::string("Received notes cannot be saved (") + c.why +
                                                 "). They are shown, and kept only while their windows are open."});
    EXPECT_NE(Log().find(std::string("Received note not stored: ") + c.why), std::string::npos);
  }
  // Once the store can keep it again, the next save does.
  file.failCommit = false;
  Make(nullptr);
  file.failCommit = true;
  ASSERT_FALSE(store->ReceiveNote(Leg2(kHeader, kControl, kBody)));
  file.failCommit = false;
  EXPECT_TRUE(store->SaveAll());
  ASSERT_TRUE(store->ReadRecord(0));
  EXPECT_EQ(store->ReadRecord(0)->Sender, "pc2");
  EXPECT_EQ(file.committed.at("D        0"), kBody);
}

TEST_F(TransferTest, WithoutWindowsAReceivedNoteWaitsHiddenOnTheScreen) {
  store->SetWindowFactory(nullptr);
  store->SetScreen({0, 0, 800, 600});
  Bytes control = kControl;
  // Rect 700, 550, 1900, 560: too wide and too low for the screen.
  Bytes rect = Hex("BC020000 26020000 6C070000 30020000");
  std::copy(rect.begin(), rect.end(), control.begin() + 4);
  ASSERT_TRUE(store->ReceiveNote(Leg2(kHeader, control, kBody)));
  NoteRecord r = *store->ReadRecord(0);
  EXPECT_EQ(r.Rect, (NoteRect{0, 540, 800, 600}));
  EXPECT_EQ(r.DisplayState, NOTE_HIDDEN);
  std::vector<HiddenNote> hidden = store->HiddenNotes();
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].title, "Hi");
}

// One commit for a received note, and nothing read back from the store: the
// window is filled from the note as it came.
TEST_F(TransferTest, AReceivedNoteIsCommittedOnceAndOpensFromWhatIsInMemory) {
  ASSERT_TRUE(store->ReceiveNote(Leg2(kHeader, kControl, kBody)));
  EXPECT_EQ(file.commits, 1);
  EXPECT_EQ(file.reads["C        0"], 0);
  EXPECT_EQ(file.reads["D        0"], 0);
  ASSERT_NE(windows.Last(), nullptr);
  EXPECT_EQ(windows.Last()->body, "{\\rtf1 hi}");
  EXPECT_EQ(file.committed.at("D        0"), kBody);
}

// What the command port hands over: each answer, and whether the note was
// on disk when it came.
struct Answer {
  bool kept;
  bool committed;
  bool operator==(const Answer&) const = default;
};

class KeepingTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    store->SetPoster([this](std::function<void()> f) { posted.Post(std::move(f)); });
  }
  // A note arriving from the command port's thread, numbered by its title.
  void Arrive(int n) {
    Bytes control = kControl;
    control[38] = static_cast<std::uint8_t>('0' + n / 10);
    control[39] = static_cast<std::uint8_t>('0' + n % 10);
    const std::size_t index = answers.size();
    answers.push_back(std::nullopt);
    store->Arrived(Leg2(kHeader, control, kBody), NoteTicket([this, index](bool kept) {
                     answers[index] = Answer{kept, file.committed.size() > 2 * index};
                   }));
  }
  std::vector<std::optional<Answer>> answers;
  testing::PostedCalls posted;
};

// Notes that came together go into one commit, and each is answered "kept"
// only after it, when it is on disk; a commit that fails answers "not kept"
// and leaves nothing of them.
TEST_F(KeepingTest, NotesThatArriveTogetherAreKeptInOneCommitAndAnsweredAfterIt) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the commit fails" : "the commit works");
    store.reset();
    file = MemoryCompound();
    file.failCommit = fails;
    answers.clear();
    windows.made.clear();
    Make(nullptr);
    store->SetPoster([this](std::function<void()> f) { posted.Post(std::move(f)); });
    for (int n = 0; n < 3; ++n) Arrive(n);
    EXPECT_EQ(answers, std::vector<std::optional<Answer>>(3)) << "nothing is answered before the store's thread runs";
    ASSERT_TRUE(posted.RunOne());
    EXPECT_FALSE(posted.RunUntil([] { return false; }, 100)) << "one call keeps them all";
    EXPECT_EQ(file.commits, 1);
    for (const std::optional<Answer>& a : answers) {
      ASSERT_TRUE(a);
      EXPECT_EQ(a->kept, !fails);
      EXPECT_EQ(a->committed, !fails);
    }
    EXPECT_EQ(file.committed.size(), fails ? 0u : 6u);
  }
}

// Once the numbers have gone round, notes that come together take the free
// numbers between stored ones, never one that is taken.
TEST_F(KeepingTest, NotesThatArriveTogetherNeverTakeAStoredNotesNumber) {
  for (std::uint16_t taken : {0, 2, 65535}) {
    NoteRecord r;
    r.Title = "stored";
    file.working[NoteStreamName('C', taken)] = *WriteNoteRecord(r);
    file.working[NoteStreamName('D', taken)] = Hex("\"{\\rtf1 stored}\"");
  }
  ASSERT_TRUE(file.Commit());
  Arrive(1);
  Arrive(2);
  Arrive(3);
  ASSERT_TRUE(posted.RunOne());
  for (std::uint16_t taken : {0, 2, 65535})
    EXPECT_EQ(file.committed.at(NoteStreamName('D', taken)), Hex("\"{\\rtf1 stored}\"")) << taken;
  for (std::uint16_t received : {1, 3, 4})
    EXPECT_TRUE(file.committed.contains(NoteStreamName('D', received))) << received;
  for (const std::optional<Answer>& a : answers) EXPECT_TRUE(a && a->kept);
}

// Past the bound of received notes open at once, notes are stored hidden and
// wait in the "&Show" list; the count of those that wait follows.
TEST_F(KeepingTest, AFloodPastTheWindowLimitIsStoredWholeAndWaitsHidden) {
  int told = 0;
  store->SetWaitingWatcher([&] { ++told; });
  const int flood = static_cast<int>(kMaxReceivedOpen) + 6;
  for (int n = 0; n < flood; ++n) Arrive(n % 100);
  ASSERT_TRUE(posted.RunOne());
  EXPECT_EQ(file.commits, 1);
  EXPECT_EQ(file.committed.size(), 2u * flood);
  EXPECT_EQ(windows.made.size(), kMaxReceivedOpen);
  EXPECT_EQ(store->WaitingNotes(), 6u);
  EXPECT_EQ(told, 6);
  std::vector<HiddenNote> hidden = store->HiddenNotes();
  ASSERT_EQ(hidden.size(), 6u);
  EXPECT_EQ(hidden[0].number, kMaxReceivedOpen);
  EXPECT_EQ(WaitingNotesText(store->WaitingNotes()), "6 received notes are waiting in Show");
  EXPECT_EQ(WaitingNotesText(1), "1 received note is waiting in Show");
  EXPECT_EQ(WaitingNotesText(0), "");

  // One opened from the list waits no longer; one hidden makes room for the next.
  ASSERT_TRUE(store->OpenNote(hidden[0].number, false));
  EXPECT_EQ(store->WaitingNotes(), 5u);
  ASSERT_TRUE(store->HideNote(windows.made[0].get()));
  ASSERT_TRUE(store->HideNote(windows.made[1].get()));
  Arrive(1);
  Arrive(2);
  ASSERT_TRUE(posted.RunOne());
  EXPECT_EQ(store->OpenNotes().size(), kMaxReceivedOpen);
  EXPECT_EQ(store->WaitingNotes(), 6u);
  for (const std::optional<Answer>& a : answers) EXPECT_TRUE(a && a->kept && a->committed);
}

// At the end the notes that arrived are kept without windows: shown at the
// next start.
TEST_F(KeepingTest, AtTheEndArrivedNotesAreKeptWithoutWindows) {
  Arrive(1);
  store->KeepArrived(false);
  ASSERT_TRUE(answers[0] && answers[0]->kept && answers[0]->committed);
  EXPECT_TRUE(windows.made.empty());
  EXPECT_EQ(store->ReadRecord(0)->DisplayState, NOTE_SHOWN);
  EXPECT_TRUE(posted.RunOne()) << "the call posted for it finds nothing left";
  EXPECT_EQ(file.commits, 1);
}

class ShowingTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    store->SetShowingMarks(ShowingMarks(StartPath(kShowingMarksFile)));
  }
  std::string Marks() { return Text(kShowingMarksFile); }
  bool Exists(const std::string& name) { return std::filesystem::exists(StartPath(name)); }
  void PutShown(std::uint16_t number, const char* title) {
    NoteRecord r;
    r.Title = title;
    file.working[NoteStreamName('C', number)] = *WriteNoteRecord(r);
    file.working[NoteStreamName('D', number)] = Hex("\"{\\rtf1 whole}\"");
    ASSERT_TRUE(file.Commit());
  }
};

// A note is marked before its window opens, and the mark goes once the
// window has shown it, or has gone; a received note too.
TEST_F(ShowingTest, ANoteIsMarkedWhileItsWindowOpens) {
  PutShown(3, "three");
  PutShown(4, "four");
  std::vector<std::string> marksAtOpen;
  windows.beforeCreate = [&] { marksAtOpen.push_back(Marks()); };
  ASSERT_TRUE(store->LoadNotes(NOTE_SHOWN));
  EXPECT_EQ(marksAtOpen, (std::vector<std::string>{"3\n4\n", "3\n4\n"}));
  store->NoteShown(windows.made[0].get());
  EXPECT_EQ(Marks(), "4\n");
  ASSERT_TRUE(store->HideNote(windows.made[1].get()));
  EXPECT_FALSE(Exists(kShowingMarksFile));

  ASSERT_TRUE(store->ReceiveNote(Leg2(kHeader, kControl, kBody)));
  EXPECT_EQ(marksAtOpen.back(), "5\n");
  store->NoteShown(windows.Last());
  EXPECT_FALSE(Exists(kShowingMarksFile));
}

// Notes shown again at a start open at their stored places; none is sent
// to where a new note would go first.
TEST_F(ShowingTest, NotesLoadedAtTheStartOpenAtTheirStoredPlaces) {
  NoteRecord r;
  r.Title = "placed";
  r.Rect = NoteRect{300, 200, 500, 400};
  file.working[NoteStreamName('C', 7)] = *WriteNoteRecord(r);
  file.working[NoteStreamName('D', 7)] = Hex("\"{\\rtf1 placed}\"");
  ASSERT_TRUE(file.Commit());
  ASSERT_TRUE(store->LoadNotes(NOTE_SHOWN));
  ASSERT_EQ(windows.made.size(), 1u);
  EXPECT_EQ(windows.placesAsked, std::vector<std::optional<NoteRect>>{r.Rect});
  EXPECT_EQ(windows.made[0]->WindowRect(), r.Rect);
}

// Windows that settle together clear their marks in one write, once the
// calls already posted have run: until then every one of them is marked.
TEST_F(ShowingTest, NotesShownTogetherAreUnmarkedTogether) {
  testing::PostedCalls posted;
  store->SetPoster([&posted](std::function<void()> f) { posted.Post(std::move(f)); });
  PutShown(3, "three");
  PutShown(4, "four");
  ASSERT_TRUE(store->LoadNotes(NOTE_SHOWN));
  store->NoteShown(windows.made[0].get());
  store->NoteShown(windows.made[1].get());
  EXPECT_EQ(Marks(), "3\n4\n");
  ASSERT_TRUE(posted.RunOne());
  EXPECT_FALSE(Exists(kShowingMarksFile));
  EXPECT_FALSE(posted.RunOne(50)) << "one clearing for both";
}

// A console killed while a note was being shown: at the next start the note
// stays hidden, its body whole and listed in Show; the log says so once.
TEST_F(ShowingTest, ANoteLeftBeingShownIsKeptHiddenAtTheNextStart) {
  PutShown(3, "three");
  PutShown(4, "four");
  Put(kShowingMarksFile, AsBytes(std::string("3\n\nx\n70000\n9\n3\n")));
  store->HideNotesLeftShowing();
  EXPECT_EQ(store->ReadRecord(3)->DisplayState, NOTE_HIDDEN);
  EXPECT_EQ(store->ReadRecord(4)->DisplayState, NOTE_SHOWN);
  EXPECT_EQ(file.committed, file.working);
  EXPECT_FALSE(Exists(kShowingMarksFile));
  EXPECT_EQ(
      Log(),
      "PostData: note 3 was being shown when Ostrel last ended; it is kept hidden and listed in Show, Code = 0\n");
  ASSERT_TRUE(store->LoadNotes(NOTE_SHOWN));
  ASSERT_EQ(windows.made.size(), 1u);
  EXPECT_EQ(windows.Last()->note.Title, "four");
  std::vector<HiddenNote> hidden = store->HiddenNotes();
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].title, "three");
  EXPECT_EQ(file.committed.at("D        3"), Hex("\"{\\rtf1 whole}\""));

  // When the store cannot be written the marks stay for the next start.
  Put(kShowingMarksFile, AsBytes(std::string("4\n")));
  file.failCommit = true;
  store->HideNotesLeftShowing();
  EXPECT_EQ(Marks(), "4\n");
}

// The desktop places a received note's window where it likes: once shown
// there, the record takes that place, committed.
TEST_F(TransferTest, TheStoredRectangleIsWhereTheWindowWasPlaced) {
  ASSERT_TRUE(store->ReceiveNote(Leg2(kHeader, kControl, kBody)));
  FakeNoteWindow* w = windows.Last();
  w->PlacedAt({400, 300, 600, 500});
  store->NoteShown(w);
  NoteRecord committed;
  std::size_t position = 0;
  ASSERT_TRUE(ReadNoteRecord(file.committed.at("C        0"), committed, position));
  EXPECT_EQ(committed.Rect, (NoteRect{400, 300, 600, 500}));
  EXPECT_EQ(file.commits, 2);
}

TEST(ClampToScreen, KeepsNotesOnTheScreenAndNotTooSmall) {
  const NoteRect screen{0, 0, 1024, 768};
  EXPECT_EQ(ClampToScreen({10, 10, 210, 210}, screen), (NoteRect{10, 10, 210, 210}));
  EXPECT_EQ(ClampToScreen({-500, -20, -300, 180}, screen), (NoteRect{0, 0, 200, 200}));
  EXPECT_EQ(ClampToScreen({1000, 700, 1010, 705}, screen), (NoteRect{964, 700, 1024, 760}));
  EXPECT_EQ(ClampToScreen({0, 0, 5000, 5000}, screen), (NoteRect{0, 0, 1024, 768}));
  EXPECT_EQ(ClampToScreen({300, 300, 100, 100}, screen), (NoteRect{300, 300, 360, 360}));
}

class ReceiptTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    sent = static_cast<FakeNoteWindow*>(store->NewNote());
    ASSERT_TRUE(store->SaveNote(sent));
    ASSERT_TRUE(store->SetNoteFlags(0, NOTE_SENT | NOTE_READONLY));
  }
  FakeNoteWindow* sent = nullptr;
};

TEST_F(ReceiptTest, ReportsReachSentNotesOnly) {
  const struct {
    const char* what;
    Bytes report;
    bool applied;
    const char* to;
    const char* cc;
    const char* bcc;
  } cases[] = {
      {"empty", {}, false, "", "", ""},
      {"id cut", Hex("00 00"), false, "", "", ""},
      {"no To list", Hex("00000000"), false, "", "", ""},
      {"To cut", Hex("00000000 05 00 \"pc\""), false, "", "", ""},
      {"another note", Hex("01000000 00 00"), false, "", "", ""},
      {"beyond 16 bits", Hex("00000100 00 00"), false, "", "", ""},
      {"To only", Hex("00000000 04 00 \"pc9;\""), true, "pc9;", "", ""},
      {"Cc cut", Hex("00000000 04 00 \"pc9;\" 09 00 \"x\""), true, "pc9;", "", ""},
      {"all three", Hex("00000000 00 00  04 00 \"pc8;\"  02 00 \"b;\""), true, "", "pc8;", "b;"},
  };
  for (const auto& c : cases) {
    sent->results.clear();
    store->StoreFailedLists(0, "before", "before", "before");
    // Taken either way: what does not apply has nothing to keep.
    EXPECT_TRUE(store->ApplyReceipt(c.report)) << c.what;
    NoteRecord r = *store->ReadRecord(0);
    if (!c.applied) {
      EXPECT_TRUE(sent->results.empty()) << c.what;
      EXPECT_EQ(r.FailedTo, "before") << c.what;
      continue;
    }
    ASSERT_EQ(sent->results.size(), 1u) << c.what;
    EXPECT_EQ(sent->results[0], (std::vector<std::string>{c.to, c.cc, c.bcc})) << c.what;
    EXPECT_EQ(r.FailedTo, c.to) << c.what;
    EXPECT_EQ(r.FailedCc, c.cc) << c.what;
    EXPECT_EQ(r.FailedBcc, c.bcc) << c.what;
  }
}

TEST_F(ReceiptTest, ANoteNeverSentIgnoresAReportAndAClosedOneIsUpdatedInTheStore) {
  ASSERT_TRUE(store->SetNoteFlags(0, 0));
  store->ApplyReceipt(Hex("00000000 04 00 \"pc9;\""));
  EXPECT_TRUE(sent->results.empty());
  EXPECT_EQ(store->ReadRecord(0)->FailedTo, "");

  sent->note.Flags = NOTE_SENT;
  ASSERT_TRUE(store->HideNote(sent));
  store->ApplyReceipt(Hex("00000000 04 00 \"pc9;\""));
  EXPECT_TRUE(sent->results.empty());
  EXPECT_EQ(store->ReadRecord(0)->FailedTo, "pc9;");
}

// The server hears a report taken only once the store has it.
TEST_F(ReceiptTest, AReportTheStoreCannotCommitIsNotTaken) {
  file.failCommit = true;
  EXPECT_FALSE(store->ApplyReceipt(Hex("00000000 04 00 \"pc9;\"")));
  file.failCommit = false;
  EXPECT_TRUE(store->ApplyReceipt(Hex("00000000 04 00 \"pc9;\"")));
  EXPECT_EQ(store->ReadRecord(0)->FailedTo, "pc9;");
}

class SendTest : public TransferTest {
 protected:
  void UseServer(std::uint16_t port) { UseServer(Endpoint{testing::Addr("127.0.0.1"), port}); }
  void UseServer(Endpoint at, int timeoutMs = 2000, Worker::StartThread start = {}) {
    Make(std::make_unique<WorkerNoteSender>([at] { return at; },
                                            [this](std::function<void()> f) { posted.Post(std::move(f)); },
                                            timeoutMs, std::move(start)));
  }
  FakeNoteWindow* Note() {
    auto* w = static_cast<FakeNoteWindow*>(store->NewNote());
    w->recipients.To = "pc2";
    w->recipients.Cc = "pc3";
    w->body = "{\\rtf1 hi}";
    return w;
  }
  // A send that reached no server: once its outcome is in, every list shows
  // failed and the stored note is not marked sent.
  void ExpectSendFailed(FakeNoteWindow* w) {
    ASSERT_TRUE(posted.RunOne());
    EXPECT_EQ(w->results, (std::vector<std::vector<std::string>>{{"All", "All", "All"}}));
    EXPECT_FALSE(w->marked);
    EXPECT_EQ(store->ReadRecord(0)->Flags, 0u);
  }
  testing::PostedCalls posted;
};

Bytes Counted(const std::string& s) {
  Bytes b = U32(s.size());
  b.resize(2);
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

TEST_F(SendTest, MessageGoesOutByteForByteAndTheNoteBecomesSent) {
  Socket listener = testing::ListenOn("127.0.0.1");
  ASSERT_TRUE(listener);
  UseServer(LocalPort(listener));
  FakeNoteWindow* w = Note();
  ASSERT_TRUE(store->SendNote(w));
  EXPECT_TRUE(w->animating);
  std::optional<Bytes> got = testing::AcceptAll(listener, 5000);
  ASSERT_TRUE(got);

  // The sender is this machine's name in lower case, whatever the machine.
  const std::string name = AsciiLowerCopy(ComputerName());
  const Bytes expected = Cat({
      Hex("05 10  00000000"), U32(24 + name.size()), Hex("46000000  0A000000"),
      Hex("03 00"), Counted(name), Hex("03 00 \"pc2\"  03 00 \"pc3\"  00 00  00000000 00000000"),
      // The stored record: the new note at the default place, 200 x 200.
      Hex("00 00  00 00  64000000 50000000 2C010000 18010000  EDEAD300 BEB36300 0000FF00"
          "01 00  00 00  06 00 \"Ostrel\"  00 00"
          "00 03  00 00  00 00  00 00  00000000  00 00  00 00  00 00  00 00  00 00  00 00"),
      kBody, Hex("00000000")});
  EXPECT_EQ(*got, expected) << ::testing::PrintToString(*got);

  ASSERT_TRUE(posted.RunOne());
  EXPECT_TRUE(w->marked);
  EXPECT_EQ(store->ReadRecord(0)->Flags, NOTE_READONLY | NOTE_SENT);
  EXPECT_TRUE(w->results.empty()) << "the delivery report ends the animation";
}

TEST_F(SendTest, AFailedConnectionShowsTheFailureAndLeavesTheStoredNote) {
  std::uint16_t port = 0;
  {
    Socket gone = testing::ListenOn("127.0.0.1");
    port = LocalPort(gone);
  }
  UseServer(port);
  FakeNoteWindow* w = Note();
  ASSERT_TRUE(store->SendNote(w));
  ExpectSendFailed(w);
  EXPECT_NE(Log().find("Socket Error! Unable to Connect Message!"), std::string::npos);
}

TEST_F(SendTest, WhileNoServerIsKnownANoteGoesNowhereAndFails) {
  Socket listener = testing::ListenOn("127.0.0.1");
  ASSERT_TRUE(listener);
  UseServer(Endpoint{0, LocalPort(listener)});  // 0.0.0.0 would reach this machine, here the listener
  FakeNoteWindow* w = Note();
  ASSERT_TRUE(store->SendNote(w));
  ExpectSendFailed(w);
  EXPECT_EQ(Log(), "Socket Error! Unable to Connect Message!, Code = " + std::to_string(EDESTADDRREQ) + "\n");
  EXPECT_TRUE(testing::NoEarlierConnection(listener));
}

TEST_F(SendTest, ASocketThatCannotBeMadeIsLoggedAsSuch) {
  Socket listener = testing::ListenOn("127.0.0.1");
  ASSERT_TRUE(listener);
  const Endpoint at{testing::Addr("127.0.0.1"), LocalPort(listener)};
  int result = testing::RunWhereSyscallsFail({__NR_socket}, ENFILE, [at] {
    return static_cast<int>(SendNoteMessage(at, Hex("05 10"), 2000));
  });
  EXPECT_EQ(result, static_cast<int>(NoteSendResult::NoSocket));
  EXPECT_EQ(Log(), "Socket Error! Unable to Create Socket!, Code = " + std::to_string(ENFILE) + "\n");
}

TEST_F(SendTest, ANoteThatCannotBeSavedIsNotSent) {
  UseServer(1);
  FakeNoteWindow* w = Note();
  file.failCommit = true;
  EXPECT_FALSE(store->SendNote(w));
  EXPECT_EQ(informed, std::vector<std::string>{"Unable to save."});
  EXPECT_FALSE(w->animating);
}

TEST_F(SendTest, AWindowClosedDuringTheSendLeavesTheStoredNoteSent) {
  Socket listener = testing::ListenOn("127.0.0.1");
  UseServer(LocalPort(listener));
  FakeNoteWindow* w = Note();
  ASSERT_TRUE(store->SendNote(w));
  ASSERT_TRUE(store->HideNote(w));
  ASSERT_TRUE(testing::AcceptAll(listener, 5000));
  ASSERT_TRUE(posted.RunOne());
  EXPECT_FALSE(w->marked);
  NoteRecord r = *store->ReadRecord(0);
  EXPECT_EQ(r.Flags, NOTE_READONLY | NOTE_SENT);
  EXPECT_EQ(r.DisplayState, NOTE_HIDDEN);
}

TEST_F(SendTest, AThreadThatCannotStartFailsTheSendAndSaysSo) {
  UseServer(Endpoint{testing::Addr("127.0.0.1"), 1}, 2000, [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  FakeNoteWindow* w = Note();
  ASSERT_TRUE(store->SendNote(w));
  EXPECT_TRUE(w->results.empty()) << "the failure comes through the user-interface thread's queue";
  ExpectSendFailed(w);
  EXPECT_EQ(Log(), "Socket Error! Unable to Create Socket!, Code = " + std::to_string(EAGAIN) + "\n");
}

// Closing the console mid-send: the send waits an hour on a server that
// never answers, and closing the store (and its sender) cuts it at once.
// The note stays saved and unsent, and no outcome arrives after the close.
TEST_F(SendTest, ClosingTheSenderCutsASendInProgressAndKeepsTheNoteUnsent) {
  testing::UnansweringListener peer = testing::ListenWithoutAnswering();
  ASSERT_TRUE(peer.ok()) << "no listener that drops what reaches it";
  UseServer(peer.at, 3'600'000);
  FakeNoteWindow* w = Note();
  ASSERT_TRUE(store->SendNote(w));
  store.reset();
  posted.RunUntil([] { return false; }, 0);
  EXPECT_TRUE(w->results.empty());
  EXPECT_FALSE(w->marked);
  Make(nullptr);
  EXPECT_EQ(store->ReadRecord(0)->Flags, 0u);
}

}  // namespace
}  // namespace ostrel
