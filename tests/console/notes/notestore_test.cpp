// The note store over a "PostData" in memory and fake windows: stream names
// and numbering, saving, hiding, showing, deleting, listing, and a record
// whose stored Id disagrees with its stream.
#include "console/notes/notestore.h"

#include <gtest/gtest.h>

#include "console/notes/notestreams.h"
#include "fakenotes.h"
#include "golden.h"
#include "memoryprofile.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

using testing::FakeNoteWindow;
using testing::FakeWindows;
using testing::MemoryCompound;

TEST(NoteStreamNames, PrintParseAndRecognise) {
  // The letter is followed by the number right-aligned in nine characters, ten characters in all.
  EXPECT_EQ(NoteStreamName('C', 12), "C       12");
  EXPECT_EQ(NoteStreamName('D', 0), "D        0");
  EXPECT_EQ(NoteStreamName('C', 65535), "C    65535");

  // Parsing and recognising a record are separate rules: "C    65536" has a record's shape but no
  // 16-bit number, while "C 12      " parses yet is not a record name.
  const struct {
    const char* name;
    bool parses;
    char letter;
    int number;
    bool isRecord;
  } cases[] = {
      {"C       12", true, 'C', 12, true},
      {"D        0", true, 'D', 0, false},
      {"C    65535", true, 'C', 65535, true},
      {"C    65536", false, 0, 0, true},  // digits, but no 16-bit number
      {"C999999999", false, 0, 0, true},
      {"C 12      ", true, 'C', 12, false},  // trailing blanks: parses, is not a record name
      {"C         ", false, 0, 0, false},
      {"C", false, 0, 0, false},
      {"C      1x2", false, 0, 0, false},
      {"X        1", false, 0, 0, false},
      {"C       -1", false, 0, 0, false},
      {"\x05SummaryInformation", false, 0, 0, false},
  };
  for (const auto& c : cases) {
    std::optional<NoteStreamId> id = ParseNoteStreamName(c.name);
    EXPECT_EQ(id.has_value(), c.parses) << c.name;
    // Letter and number are checked only for rows that are expected to parse.
    if (id && c.parses) {
      EXPECT_EQ(id->letter, c.letter) << c.name;
      EXPECT_EQ(id->number, c.number) << c.name;
    }
    EXPECT_EQ(IsNoteRecordStream(c.name), c.isRecord) << c.name;
  }
}

std::vector<CompoundStore::Entry> Streams(std::initializer_list<const char*> names) {
  std::vector<CompoundStore::Entry> entries;
  for (const char* n : names) entries.push_back({n, true, 10});
  return entries;
}

TEST(NoteNumbering, NextNumberTable) {
  // An empty store starts at 0; otherwise the next number is one above the highest C stream, 7 + 1
  // = 8, and D streams do not count.
  EXPECT_EQ(NextNoteNumber({}), 0);
  EXPECT_EQ(NextNoteNumber(Streams({"C        0", "C        3", "C        7", "D        9"})), 8);
  // Neither a D stream, a foreign name nor an unparseable C name takes a number, so the result is
  // 0.
  EXPECT_EQ(NextNoteNumber(Streams({"D        4", "Foreign", "C    65536"})), 0);
  // 65535 in use: the lowest free number.
  EXPECT_EQ(NextNoteNumber(Streams({"C        0", "C        1", "C    65535"})), 2);
  std::vector<CompoundStore::Entry> all;
  for (int n = 0; n <= 65535; ++n) all.push_back({NoteStreamName('C', static_cast<std::uint16_t>(n)), true, 10});
  // All 65536 numbers are taken, so there is none to give.
  EXPECT_EQ(NextNoteNumber(all), std::nullopt);
  // Index 300 holds "C      300", so removing it frees exactly that number.
  all.erase(all.begin() + 300);
  EXPECT_EQ(NextNoteNumber(all), 300);
  // A body that cannot be read (or written) keeps its number from new notes.
  std::vector<CompoundStore::Entry> unreadableBody = Streams({"C        3", "D        9"});
  unreadableBody[1].unreadable = true;
  // The unreadable "D        9" holds number 9, so the next number is 10 rather than 4.
  EXPECT_EQ(NextNoteNumber(unreadableBody), 10);
  all.push_back({"D      300", true, 10, true});
  // The unreadable D stream holds 300, the only free number, so none is left.
  EXPECT_EQ(NextNoteNumber(all), std::nullopt);
}

class NoteStoreTest : public testing::StartDirTest {
 protected:
  void SetUp() override {
    StartDirTest::SetUp();
    // The store gets a BorrowedCompound over memory, so file keeps seeing every stream the store
    // writes and commits.
    store = std::make_unique<CNoteStore>(std::make_unique<testing::BorrowedCompound>(memory), &windows, nullptr);
    store->SetInform([this](const std::string& text) { informed.push_back(text); });
  }
  void TearDown() override {
    // The store is destroyed before the base teardown because, as the last test shows, destroying
    // it saves the notes still open.
    store.reset();
    StartDirTest::TearDown();
  }

  FakeNoteWindow* NewSaved(const std::string& title, const std::string& body = "{\\rtf1 x}") {
    // NewNote hands back the window the fake factory made, so the cast to FakeNoteWindow holds in
    // these tests.
    auto* w = static_cast<FakeNoteWindow*>(store->NewNote());
    w->note.Title = title;
    w->body = body;
    EXPECT_TRUE(store->SaveNote(w));
    return w;
  }
  void PutRecord(std::uint16_t number, const NoteRecord& record) {
    // This writes straight into the working streams, bypassing the store, as if another run had
    // saved the note.
    file->working[NoteStreamName('C', number)] = *WriteNoteRecord(record);
  }
  // A record at its defaults: a shown note.
  void PutRecord(std::uint16_t number) {
    NoteRecord plain;
    PutRecord(number, plain);
  }

  testing::MemoryProfileStore profile;
  testing::ProfileStoreScope profileScope{&profile};
  FakeWindows windows;
  MemoryCompound memory;
  MemoryCompound* file = &memory;
  std::unique_ptr<CNoteStore> store;
  std::vector<std::string> informed;
};

TEST_F(NoteStoreTest, NewNotesTakeTheProfileAndNumbersFollowTheStore) {
  profile.WriteInt("Default", "FrameColor", 0x112233);
  profile.WriteInt("Default", "StayOnTop", 5);
  profile.WriteString("Default", "Title", "Memo");
  auto* w = static_cast<FakeNoteWindow*>(store->NewNote());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->note.FrameColor, 0x112233u);
  EXPECT_EQ(w->note.ClientColor, DEFAULT_CLIENT_COLOR);
  // The profile's 5 comes back as 1.
  EXPECT_EQ(w->note.StayOnTop, 1u);
  EXPECT_EQ(w->note.Title, "Memo");
  // The new note takes the default place at 100, 80 with a size of 200 x 200.
  EXPECT_EQ(w->note.Rect, (NoteRect{100, 80, 300, 280}));  // default place, 200 x 200
  EXPECT_TRUE(w->modified);
  EXPECT_FALSE(w->stored);

  ASSERT_TRUE(store->SaveNote(w));
  EXPECT_EQ(w->note.Id, 0);
  EXPECT_TRUE(w->stored);
  EXPECT_FALSE(w->modified);
  // The D stream is committed even when the body is empty.
  EXPECT_TRUE(file->committed.at("D        0").empty()) << "an empty body is still a D stream";

  // With 0, 3 and 7 stored the next is 8; with 8 deleted, 8 again; with 7
  // gone too, 4.
  PutRecord(3);
  PutRecord(7);
  FakeNoteWindow* eight = NewSaved("eight");
  EXPECT_EQ(eight->note.Id, 8);
  ASSERT_TRUE(store->DeleteNote(eight));
  FakeNoteWindow* again = NewSaved("again");
  EXPECT_EQ(again->note.Id, 8);
  ASSERT_TRUE(store->DeleteNote(again));
  file->working.erase("C        7");
  EXPECT_EQ(NewSaved("four")->note.Id, 4);
}

TEST_F(NoteStoreTest, SavingWritesBothStreamsAndOnlyWhatChanged) {
  FakeNoteWindow* w = NewSaved("first", "{\\rtf1 body}");
  NoteRecord stored = *store->ReadRecord(0);
  EXPECT_EQ(stored.Title, "first");
  EXPECT_EQ(AsString(file->committed.at("D        0")), "{\\rtf1 body}");
  int commits = file->commits;
  // A note that is stored and not modified commits nothing, which the unchanged commit count
  // shows.
  EXPECT_TRUE(store->SaveNote(w));  // stored and not modified: nothing to do
  EXPECT_EQ(file->commits, commits);
  w->body = "{\\rtf1 edited}";
  w->bodyModified = true;
  EXPECT_TRUE(store->SaveNote(w));
  EXPECT_EQ(AsString(file->committed.at("D        0")), "{\\rtf1 edited}");

  // Moved: the record is written, the body neither written nor read back,
  // however large it is.
  w->onlyRecordChanged = true;
  w->note.Rect = {5, 5, 205, 205};
  w->modified = true;
  const int bodyReads = file->reads["D        0"];
  EXPECT_TRUE(store->SaveNote(w));
  EXPECT_EQ(store->ReadRecord(0)->Rect, (NoteRect{5, 5, 205, 205}));
  EXPECT_EQ(AsString(file->committed.at("D        0")), "{\\rtf1 edited}");
  EXPECT_EQ(file->reads["D        0"], bodyReads);
}

TEST_F(NoteStoreTest, AFailedCommitFailsTheSaveAndKeepsTheNoteModified) {
  auto* w = static_cast<FakeNoteWindow*>(store->NewNote());
  // With commits failing, the save returns false, the note stays modified and nothing is
  // committed.
  file->failCommit = true;
  EXPECT_FALSE(store->SaveNote(w));
  EXPECT_TRUE(w->modified);
  EXPECT_TRUE(file->committed.empty());
  EXPECT_FALSE(store->SaveAll());
  // The message reaches the inform callback once; after that, SaveAll with commits working stores
  // the note as C 0.
  EXPECT_EQ(informed, std::vector<std::string>{"Unable to save."});
  file->failCommit = false;
  EXPECT_TRUE(store->SaveAll());
  EXPECT_TRUE(file->committed.count("C        0"));
}

TEST_F(NoteStoreTest, HideListsTheNoteAndShowOpensItWhereItWas) {
  FakeNoteWindow* w = NewSaved("Plans & ideas");
  w->note.Rect = {10, 20, 250, 300};
  w->modified = true;
  // Hiding closes the window and stores the hidden state, and the note is then listed by number,
  // title and client colour.
  ASSERT_TRUE(store->HideNote(w));
  EXPECT_TRUE(store->OpenNotes().empty());
  EXPECT_EQ(store->ReadRecord(0)->DisplayState, NOTE_HIDDEN);
  std::vector<HiddenNote> hidden = store->HiddenNotes();
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].number, 0);
  EXPECT_EQ(hidden[0].title, "Plans & ideas");
  EXPECT_EQ(hidden[0].clientColor, DEFAULT_CLIENT_COLOR);

  // Opening the note puts the window at the rectangle saved when it was hidden, rewrites the
  // record as shown, and opens it only once.
  ASSERT_TRUE(store->OpenNote(0, false));
  FakeNoteWindow* shown = windows.Last();
  EXPECT_EQ(shown->WindowRect(), (NoteRect{10, 20, 250, 300}));
  EXPECT_EQ(shown->note.DisplayState, NOTE_SHOWN);
  EXPECT_FALSE(shown->modified);
  EXPECT_EQ(store->ReadRecord(0)->DisplayState, NOTE_SHOWN);
  EXPECT_TRUE(store->HiddenNotes().empty()) << "open notes are not listed";
  EXPECT_FALSE(store->OpenNote(0, false)) << "a note opens once";
}

TEST_F(NoteStoreTest, HiddenTitlesAreCutAndConvertedAndShownNotesAreNotListed) {
  NoteRecord hidden;
  hidden.DisplayState = NOTE_HIDDEN;
  // The title is longer than 90 characters and ends in a high byte; the list cuts it to 90 and
  // converts the rest, turning "caf\xE9" into the two-byte form below.
  hidden.Title = std::string(95, 'x') + "\xE9";
  hidden.ClientColor = 0x00FF00;
  PutRecord(4, hidden);
  hidden.Title = "caf\xE9";
  PutRecord(5, hidden);
  PutRecord(6);  // shown
  std::vector<HiddenNote> list = store->HiddenNotes();
  ASSERT_EQ(list.size(), 2u);
  // The list follows stream numbers, 4 before 5; the shown note 6 is left out.
  EXPECT_EQ(list[0].title, std::string(90, 'x'));
  EXPECT_EQ(list[1].title, "caf\xC3\xA9");
  EXPECT_EQ(list[1].clientColor, 0x00FF00u);
}

TEST_F(NoteStoreTest, LoadOpensNotesOfTheStateAndMakesThemShown) {
  NoteRecord r;
  r.Title = "shown";
  r.Rect = {5, 5, 105, 125};
  PutRecord(1, r);
  r.Title = "hidden";
  r.DisplayState = NOTE_HIDDEN;
  PutRecord(2, r);
  // Hex reads the quoted part as text, so the D stream holds exactly the body string.
  file->working["D        1"] = Hex("\"{\\rtf1 one}\"");
  // Loading by state opens only the records in that state; the hidden note 2 stays closed at
  // first.
  ASSERT_TRUE(store->LoadNotes(NOTE_SHOWN));
  ASSERT_EQ(store->OpenNotes().size(), 1u);
  FakeNoteWindow* one = windows.Last();
  EXPECT_EQ(one->note.Title, "shown");
  EXPECT_EQ(one->WindowRect(), (NoteRect{5, 5, 105, 125}));
  EXPECT_EQ(one->body, "{\\rtf1 one}");
  EXPECT_TRUE(one->stored);
  EXPECT_FALSE(one->modified);

  ASSERT_TRUE(store->LoadNotes(NOTE_HIDDEN));
  ASSERT_EQ(store->OpenNotes().size(), 2u);
  EXPECT_EQ(windows.Last()->body, "") << "a missing D stream is an empty body";
  // Loading hidden notes opens them and rewrites their records as shown.
  EXPECT_EQ(store->ReadRecord(2)->DisplayState, NOTE_SHOWN);
}

// One line, once a run, however many there are: the tray lists the hidden
// notes at every opening of its menu, and a file may hold a million
// elements.
TEST_F(NoteStoreTest, ElementsThatAreNotNotesAreSkippedAndCountedInOneLogLineOnce) {
  // Three names are not notes: "Cabbage!!!", "C 1 2 3 4 " and the summary stream; the second fits
  // the name's length but not its shape.
  file->working["Cabbage!!!"] = Hex("00");
  file->working["C 1 2 3 4 "] = Hex("00");
  NoteRecord r;
  r.DisplayState = NOTE_HIDDEN;
  PutRecord(9, r);
  file->working["\x05SummaryInformation"] = Hex("00");
  EXPECT_EQ(store->HiddenNotes().size(), 1u);
  EXPECT_EQ(store->HiddenNotes().size(), 1u);
  ASSERT_TRUE(store->LoadNotes(NOTE_HIDDEN));
  EXPECT_EQ(store->OpenNotes().size(), 1u);
  // The log holds a single line although the store was scanned three times.
  EXPECT_EQ(Text("OstrelCliLog"), "PostData: 3 elements are not notes and were skipped, Code = 0\n");
}

TEST_F(NoteStoreTest, ARecordWhoseIdDisagreesIsOpenedByItsStreamAndRepaired) {
  NoteRecord r;
  r.Id = 9;
  r.Sender = "pc7";
  PutRecord(4, r);
  // The stream's number wins over the Id of 9 in the record: the window gets 4, and the committed
  // record starts with 4 stored as an unsigned 16-bit value.
  ASSERT_TRUE(store->OpenNote(4, false));
  EXPECT_EQ(windows.Last()->note.Id, 4);
  const Bytes& c = file->committed.at("C        4");
  EXPECT_EQ(LoadU16(c.data()), 4);
  // The repair keeps the record's other fields, such as the sender.
  EXPECT_EQ(store->ReadRecord(4)->Sender, "pc7");

  // The repair alone touches the first two bytes only.
  file->working["C        5"] = Hex("07 00 03 00 \"abc\"");
  // Only the first two bytes change, 07 00 to 05 00, so the number is written low byte first.
  EXPECT_TRUE(RepairNoteId(*file, 5));
  EXPECT_EQ(file->working.at("C        5"), Hex("05 00 03 00 \"abc\""));
  file->working["C        6"] = Hex("06");
  // A one-byte stream has no room for the Id, so the repair fails.
  EXPECT_FALSE(RepairNoteId(*file, 6));
}

TEST_F(NoteStoreTest, DeleteRemovesStreamsOrOnlyTheWindow) {
  FakeNoteWindow* never = static_cast<FakeNoteWindow*>(store->NewNote());
  int commits = file->commits;
  // A note that was never stored is deleted without a commit.
  ASSERT_TRUE(store->DeleteNote(never));
  EXPECT_EQ(file->commits, commits);
  EXPECT_TRUE(store->OpenNotes().empty());

  FakeNoteWindow* w = NewSaved("gone");
  // Deleting needs only the record; both streams are gone afterwards, and the window is no longer
  // listed, so a second delete fails.
  file->working.erase("D        0");  // a note without a body deletes all the same
  ASSERT_TRUE(store->DeleteNote(w));
  EXPECT_TRUE(file->committed.empty());
  EXPECT_FALSE(store->DeleteNote(w)) << "no longer listed";
}

TEST_F(NoteStoreTest, AFailedHideOrDeleteLeavesTheNoteAsItWasAndCanBeTriedAgain) {
  FakeNoteWindow* w = NewSaved("kept");
  const auto before = file->working;
  file->failCommit = true;
  // Neither the failed hide nor the failed delete changes the streams or the window's display
  // state, so retrying after the commit works again succeeds.
  EXPECT_FALSE(store->HideNote(w));
  EXPECT_FALSE(store->DeleteNote(w));
  EXPECT_EQ(file->working, before);
  EXPECT_EQ(w->note.DisplayState, NOTE_SHOWN);
  file->failCommit = false;
  ASSERT_TRUE(store->DeleteNote(w));
  EXPECT_TRUE(file->committed.empty());
}

TEST_F(NoteStoreTest, HideAllHidesFromTheLastAndSaveAllNeedsAnOpenNote) {
  // With no open notes, SaveAll returns false without informing the user.
  EXPECT_FALSE(store->SaveAll());
  EXPECT_TRUE(informed.empty());
  FakeNoteWindow* a = NewSaved("a");
  FakeNoteWindow* b = NewSaved("b");
  b->StartSendAnimation();
  // Hiding all destroys each window, stops the send animation first, and lists both notes as
  // hidden.
  ASSERT_TRUE(store->HideAll());
  EXPECT_TRUE(a->destroyed && b->destroyed);
  EXPECT_FALSE(b->animating);
  EXPECT_EQ(store->HiddenNotes().size(), 2u);
}

TEST_F(NoteStoreTest, EveryNumberTakenMakesSavingFail) {
  // Every number from 0 to 65535 holds a C stream, so the new note cannot get a number.
  for (int n = 0; n <= 65535; ++n) file->working[NoteStreamName('C', static_cast<std::uint16_t>(n))] = Hex("00 00");
  auto* w = static_cast<FakeNoteWindow*>(store->NewNote());
  EXPECT_FALSE(store->HideNote(w));
  EXPECT_EQ(informed, std::vector<std::string>{"Unable to save."});
  // When no number is free, the hide fails with the message and leaves every existing stream
  // untouched.
  EXPECT_EQ(file->working.at("C        0"), Hex("00 00")) << "no stored note is overwritten";
}

TEST_F(NoteStoreTest, ReplyAndForwardOpenAnUnstoredCopy) {
  NoteRecord r;
  r.Flags = NOTE_READONLY | NOTE_RECEIVED;
  r.Sender = "pc2";
  r.Rect = {0, 0, 300, 150};
  PutRecord(3, r);
  // The copy is prepared as a reply to all, with flags cleared, Id 0 and nothing stored; the
  // stored 300 x 150 size moves to the default place, giving 100, 80, 400, 230.
  ASSERT_TRUE(store->ReplyOrForward(3, true, true));
  FakeNoteWindow* reply = windows.Last();
  EXPECT_EQ(reply->prepared, "reply all");
  EXPECT_EQ(reply->note.Flags, 0u);
  EXPECT_EQ(reply->note.Id, 0);
  EXPECT_EQ(reply->WindowRect(), (NoteRect{100, 80, 400, 230}));
  EXPECT_FALSE(reply->stored);
  ASSERT_TRUE(store->ReplyOrForward(3, false, false));
  EXPECT_EQ(windows.Last()->prepared, "forward");
  // Neither reply nor forward opens the original note 3.
  EXPECT_FALSE(store->IsNoteOpen(3));
}

// The notes the user makes take the keyboard: a new note, a reply, a
// forward. Notes that open by themselves (at the start, a hidden one shown
// again, a received one) leave it where the user has it.
TEST_F(NoteStoreTest, OnlyTheNotesTheUserMakesTakeTheKeyboard) {
  NoteRecord r;
  r.Sender = "pc2";
  PutRecord(3, r);
  r.DisplayState = NOTE_HIDDEN;
  PutRecord(4, r);
  ASSERT_TRUE(store->LoadNotes(NOTE_SHOWN));
  ASSERT_TRUE(store->OpenNote(4, true));
  // Notes opened by loading or by showing a hidden one never take the keyboard.
  for (const auto& opened : windows.made) EXPECT_EQ(opened->keyboardTaken, 0);
  // A new note, a reply and a forward each take the keyboard once.
  store->NewNote();
  EXPECT_EQ(windows.Last()->keyboardTaken, 1);
  ASSERT_TRUE(store->ReplyOrForward(3, true, false));
  EXPECT_EQ(windows.Last()->keyboardTaken, 1);
  ASSERT_TRUE(store->ReplyOrForward(3, false, false));
  EXPECT_EQ(windows.Last()->keyboardTaken, 1);
}

TEST_F(NoteStoreTest, FlagsAndFailedListsRewriteTheStoredRecord) {
  NewSaved("sent");
  ASSERT_TRUE(store->SetNoteFlags(0, NOTE_SENT | NOTE_READONLY));
  // The three lists go into the stored record; the empty middle one is not checked.
  ASSERT_TRUE(store->StoreFailedLists(0, "pc9;", "", "x;"));
  NoteRecord r = *store->ReadRecord(0);
  // The two flags combine to 5, while the title saved earlier is kept.
  EXPECT_EQ(r.Flags, 5u);
  EXPECT_EQ(r.FailedTo, "pc9;");
  EXPECT_EQ(r.FailedBcc, "x;");
  EXPECT_EQ(r.Title, "sent");
  // Number 1 has no record, so setting its flags fails.
  EXPECT_FALSE(store->SetNoteFlags(1, 0));
}

TEST_F(NoteStoreTest, WithoutWindowsNothingOpensAndTheNotesStay) {
  // Without a window factory no window can open, yet LoadNotes still reports success and the
  // stored record keeps its shown state.
  store->SetWindowFactory(nullptr);
  PutRecord(0);
  EXPECT_EQ(store->NewNote(), nullptr);
  EXPECT_FALSE(store->OpenNote(0, false));
  EXPECT_TRUE(store->LoadNotes(NOTE_SHOWN));
  EXPECT_TRUE(store->OpenNotes().empty());
  EXPECT_EQ(store->ReadRecord(0)->DisplayState, NOTE_SHOWN);
}

TEST(NoteStoreEnd, TheLastSaveHappensWhenTheStoreGoes) {
  testing::FakeWindows windows;
  MemoryCompound file;
  {
    // The store is scoped to this block, so its destructor runs before the checks below.
    CNoteStore store(std::make_unique<testing::BorrowedCompound>(file), &windows, nullptr);
    auto* w = static_cast<FakeNoteWindow*>(store.NewNote());
    w->note.Title = "kept";
    w->StartSendAnimation();
  }
  // The note was never saved, yet the destructor committed its record, destroyed the window and
  // stopped its animation.
  ASSERT_TRUE(file.committed.count("C        0"));
  NoteRecord r;
  std::size_t at = 0;
  // ReadNoteRecord parses the record starting at the offset in at.
  ASSERT_TRUE(ReadNoteRecord(file.committed.at("C        0"), r, at));
  EXPECT_EQ(r.Title, "kept");
  EXPECT_TRUE(windows.Last()->destroyed);
  EXPECT_FALSE(windows.Last()->animating);
}

}  // namespace
}  // namespace ostrel
