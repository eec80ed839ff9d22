// "PostData" as a compound file: what libgsf writes reads back whole, a file
// laid out by hand from the format loads, a failed commit leaves the old
// file, an unreadable file (or a folder or FIFO in its place) is moved aside,
// a file claims no more than its own bytes, and the file is ours alone.
#include "console/notes/format/compoundfile.h"
#include "console/notes/format/compoundfilereader.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "compoundfixtures.h"
#include "console/notes/notestore.h"
#include "notes/fakenotes.h"
#include "protocol/noterecord.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

using testing::DirEntry;
using testing::kNoEntry;
using testing::HandMadeCompoundFile;

Bytes Filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// Root; "Foreign" (a storage with "Data"); a note's "C" and "D" streams.
Bytes NoteFileWithForeignStorage() {
  std::vector<DirEntry> e(5);
  e[0] = {u"Root Entry", 5, 0xFFFFFFFF, 0xFFFFFFFF, 2, {}};
  e[1] = {u"Foreign", 1, 0xFFFFFFFF, 0xFFFFFFFF, 4, {}};
  e[2] = {u"C        0", 2, 1, 3, 0xFFFFFFFF, Filled(5000, 1)};
  e[3] = {u"D        0", 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, Filled(4200, 2)};
  e[4] = {u"Data", 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, Filled(4500, 3)};
  return HandMadeCompoundFile(e);
}

class CompoundFileTest : public testing::StartDirTest {
 protected:
  std::string Path() { return StartPath("PostData"); }
  // A start folder anew, holding only this "PostData".
  void StartWith(const Bytes& file) {
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(InitStartDirectory(dir_));
    Put("PostData", file);
  }
};

TEST_F(CompoundFileTest, AHandMadeFileWithLargeStreamsLoads) {
  Put("PostData", NoteFileWithForeignStorage());
  CompoundFile file;
  ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::Opened) << file.Problem();
  std::vector<CompoundStore::Entry> list = file.List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "Foreign");  // shorter names first
  EXPECT_FALSE(list[0].stream);
  EXPECT_EQ(list[1].name, "C        0");
  EXPECT_EQ(list[2].name, "D        0");
  EXPECT_EQ(file.Read("C        0"), Filled(5000, 1));
  EXPECT_EQ(file.Read("D        0"), Filled(4200, 2));
  EXPECT_EQ(file.Read("Foreign"), std::nullopt);
}

TEST_F(CompoundFileTest, ChangesCommitAndReadBackThroughAFreshReaderWithForeignElementsKept) {
  Put("PostData", NoteFileWithForeignStorage());
  {
    CompoundFile file;
    ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::Opened);
    ASSERT_TRUE(file.Write("C        1", Hex("01 00 02 03")));
    ASSERT_TRUE(file.Write("D        1", {}));
    ASSERT_TRUE(file.Remove("D        0"));
    ASSERT_TRUE(file.Write("C        0", Hex("00 00 ff")));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Mode("PostData") & 0777, 0600u);
  }
  std::string why;
  std::optional<CompoundElement> image = ParseCompoundFile(Get("PostData"), &why);
  ASSERT_TRUE(image) << why;
  std::vector<std::string> names;
  for (const CompoundElement& e : image->children) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Foreign", "C        0", "C        1", "D        1"}));
  EXPECT_EQ(image->children[1].data, Hex("00 00 ff"));
  EXPECT_EQ(image->children[2].data, Hex("01 00 02 03"));
  EXPECT_TRUE(image->children[3].data.empty());
  const CompoundElement& foreign = image->children[0];
  ASSERT_TRUE(foreign.storage);
  ASSERT_EQ(foreign.children.size(), 1u);
  EXPECT_EQ(foreign.children[0].name, "Data");
  EXPECT_EQ(foreign.children[0].data, Filled(4500, 3));
  // And the file leaves no temporary behind.
  EXPECT_EQ(Files(), (std::vector<std::string>{"PostData", "PostData.lock"}));
}

// A commit's writes stop at each point in turn, as a crash would stop them:
// the file on disk is then the old file or the new one, and the changes wait
// in memory for the next commit, which makes the new one.
TEST_F(CompoundFileTest, ACommitCutShortAtAnyWriteLeavesTheOldFileOrTheNew) {
  Put("PostData", NoteFileWithForeignStorage());
  const std::optional<CompoundElement> old = ParseCompoundFile(Get("PostData"));
  ASSERT_TRUE(old);
  std::optional<CompoundElement> wanted;
  for (int cut = 0;; ++cut) {
    SCOPED_TRACE("writes allowed: " + std::to_string(cut));
    Put("PostData", NoteFileWithForeignStorage());
    int allowed = cut;
    bool stopped = false;
    FileWrites direct = FileWrites::Direct();
    FileWrites cutting{[&](int fd, std::uint64_t at, ByteView bytes) {
                         if (allowed-- > 0) return direct.write(fd, at, bytes);
                         stopped = true;
                         return false;
                       },
                       [&](int fd) { return !stopped && direct.sync(fd); }};
    CompoundFile file(cutting);
    ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::Opened) << file.Problem();
    // A note's record grows past the small streams, its body shrinks into
    // them, a foreign storage goes, a note comes.
    bool written = file.Write("C        0", Filled(6000, 9)) && file.Write("D        0", Filled(300, 8)) &&
                   file.Remove("Foreign") && file.Write("C        1", Filled(70, 7));
    bool committed = written && file.Commit();
    std::optional<CompoundElement> now = ParseCompoundFile(Get("PostData"));
    ASSERT_TRUE(now) << "the file on disk reads";
    if (committed) {
      wanted = now;
      EXPECT_EQ(now->children.size(), 3u);
      EXPECT_EQ(now->children[0].data, Filled(6000, 9));  // C 0
      EXPECT_EQ(now->children[1].data, Filled(70, 7));    // C 1
      EXPECT_EQ(now->children[2].data, Filled(300, 8));   // D 0
      break;
    }
    const bool isOld = now->children.size() == old->children.size() && now->children[1].data == old->children[1].data &&
                       now->children[2].data == old->children[2].data;
    EXPECT_TRUE(isOld) << "a commit that did not end leaves the old file";
    if (written) {
      // The next commit, with writes working again, makes the new file.
      allowed = 1 << 20;
      stopped = false;
      ASSERT_TRUE(file.Commit());
      std::optional<CompoundElement> retried = ParseCompoundFile(Get("PostData"));
      ASSERT_TRUE(retried);
      ASSERT_EQ(retried->children.size(), 3u);
      EXPECT_EQ(retried->children[0].data, Filled(6000, 9));
      EXPECT_EQ(retried->children[1].data, Filled(70, 7));
      EXPECT_EQ(retried->children[2].data, Filled(300, 8));
    }
    ASSERT_LT(cut, 100) << "a commit of four changes takes a few dozen writes";
  }
  ASSERT_TRUE(wanted);
}

bool SameElements(const CompoundElement& a, const CompoundElement& b) {
  if (a.name != b.name || a.storage != b.storage || a.data != b.data || a.classId != b.classId ||
      a.children.size() != b.children.size())
    return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (!SameElements(a.children[i], b.children[i])) return false;
  return true;
}

// A power cut keeps what was synced, and of what was written since any part,
// in any order. Whatever of a commit's writes reached the disk, the file is
// the old one or the new one: the header, which makes the new file the
// file, goes out only once everything it names is synced, and the commit
// ends with it synced.
TEST_F(CompoundFileTest, APowerCutDuringACommitLeavesTheOldFileOrTheNewWhateverReachedTheDisk) {
  const Bytes before = NoteFileWithForeignStorage();
  Put("PostData", before);
  struct Event {
    bool sync;
    std::uint64_t at;
    Bytes bytes;
  };
  std::vector<Event> events;
  FileWrites direct = FileWrites::Direct();
  FileWrites recording{[&](int fd, std::uint64_t at, ByteView bytes) {
                         events.push_back({false, at, Bytes(bytes.begin(), bytes.end())});
                         return direct.write(fd, at, bytes);
                       },
                       [&](int fd) {
                         events.push_back({true, 0, {}});
                         return direct.sync(fd);
                       }};
  {
    CompoundFile file(recording);
    ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::Opened) << file.Problem();
    ASSERT_TRUE(file.Write("C        0", Filled(6000, 9)) && file.Write("D        0", Filled(300, 8)) &&
                file.Remove("Foreign") && file.Write("C        1", Filled(70, 7)));
    ASSERT_TRUE(file.Commit());
  }
  const std::optional<CompoundElement> old = ParseCompoundFile(before), fresh = ParseCompoundFile(Get("PostData"));
  ASSERT_TRUE(old && fresh);
  ASSERT_FALSE(SameElements(*old, *fresh));
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.back().sync) << "the commit ends with the file synced";

  auto apply = [](Bytes& disk, const Event& w) {
    if (disk.size() < w.at + w.bytes.size()) disk.resize(w.at + w.bytes.size(), 0);
    std::copy(w.bytes.begin(), w.bytes.end(), disk.begin() + static_cast<std::ptrdiff_t>(w.at));
  };
  Bytes durable = before;
  std::vector<std::size_t> pending;  // writes since the last sync
  for (std::size_t cut = 0; cut <= events.size(); ++cut) {
    // Of the writes since the last sync: none, all, each alone, all but each.
    std::vector<std::vector<bool>> reached{std::vector<bool>(pending.size(), false),
                                           std::vector<bool>(pending.size(), true)};
    for (std::size_t i = 0; i < pending.size(); ++i) {
      reached.push_back(std::vector<bool>(pending.size(), false));
      reached.back()[i] = true;
      reached.push_back(std::vector<bool>(pending.size(), true));
      reached.back()[i] = false;
    }
    for (const std::vector<bool>& which : reached) {
      Bytes disk = durable;
      for (std::size_t i = 0; i < pending.size(); ++i)
        if (which[i]) apply(disk, events[pending[i]]);
      std::optional<CompoundElement> now = ParseCompoundFile(disk);
      ASSERT_TRUE(now && (SameElements(*now, *old) || SameElements(*now, *fresh)))
          << "a cut after " << cut << " of " << events.size() << " writes and syncs, " << pending.size()
          << " writes not synced";
    }
    if (cut == events.size()) break;
    if (events[cut].sync) {
      for (std::size_t i : pending) apply(durable, events[i]);
      pending.clear();
    } else {
      pending.push_back(cut);
    }
  }
  std::optional<CompoundElement> last = ParseCompoundFile(durable);
  ASSERT_TRUE(last);
  EXPECT_TRUE(SameElements(*last, *fresh)) << "what the commit synced is the new file";
}

TEST_F(CompoundFileTest, AnUnreadableFileIsMovedAsideAndANewOneMade) {
  const Bytes junk = Hex("\"this is not a compound file\" 00 01 02");
  const Bytes whole = NoteFileWithForeignStorage();
  const Bytes cut(whole.begin(), whole.begin() + 700);
  for (const Bytes& broken : {junk, cut}) {
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(InitStartDirectory(dir_));
    Put("PostData", broken);
    CompoundFile file;
    ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::MovedAside);
    EXPECT_FALSE(file.Problem().empty());
    ASSERT_TRUE(file.MovedTo().starts_with(Path() + ".bad-"));
    std::string moved = file.MovedTo().substr(dir_.size() + 1);
    EXPECT_EQ(Get(moved), broken);
    EXPECT_TRUE(file.List().empty());
    std::optional<CompoundElement> fresh = ParseCompoundFile(Get("PostData"));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->children.empty());
  }
}

TEST_F(CompoundFileTest, AMissingFileIsCreatedPrivateAndASecondOwnerIsRefused) {
  CompoundFile first;
  ASSERT_EQ(first.Open(Path()), CompoundFile::OpenResult::Created);
  EXPECT_EQ(Mode("PostData") & 0777, 0600u);
  EXPECT_TRUE(ParseCompoundFile(Get("PostData")));
  CompoundFile second;
  EXPECT_EQ(second.Open(Path()), CompoundFile::OpenResult::Failed);
  EXPECT_FALSE(second.Write("C        0", Hex("00 00")));
}

// How the console opens its note file at start: a good one as it is, an
// unreadable one set aside with the user told (after the start) and the log
// saying the same, one held by another console not at all, with one line.
TEST_F(CompoundFileTest, TheConsolesNoteFileOpensIsSetAsideOrIsUnusableWithItsWords) {
  NoteStorage fresh = OpenNoteStorage(Path());
  ASSERT_TRUE(fresh.file);
  EXPECT_EQ(fresh.tellUser, "");
  EXPECT_EQ(fresh.unusable, "");

  NoteStorage held = OpenNoteStorage(Path());  // the first one holds the lock
  EXPECT_FALSE(held.file);
  EXPECT_EQ(held.tellUser, "");
  ASSERT_TRUE(held.unusable.starts_with("PostData cannot be used: ")) << held.unusable;
  EXPECT_EQ(Text("OstrelCliLog"), held.unusable + "; notes will not be saved, Code = 0\n");
  fresh.file.reset();

  Put("PostData", Hex("\"this is not a compound file\""));
  NoteStorage aside = OpenNoteStorage(Path());
  ASSERT_TRUE(aside.file);
  EXPECT_EQ(aside.unusable, "");
  EXPECT_EQ(aside.tellUser, "PostData could not be read (" + aside.file->Problem() + "); it was kept as " +
                                aside.file->MovedTo() + " and the notes start afresh.");
  EXPECT_NE(Text("OstrelCliLog").find(aside.tellUser + ", Code = 0\n"), std::string::npos);
}

// Of two streams that claim the same sectors the same one reads at every
// opening, though a commit puts the tree in another order (here the file's
// tree, B then A, is not in the names' order, and the first change builds
// it anew).
TEST_F(CompoundFileTest, OfTwoStreamsThatShareSectorsTheSameOneReadsAtEveryOpening) {
  std::vector<DirEntry> e{{u"Root Entry", 5, kNoEntry, kNoEntry, 1, {}},
                          {u"B", 2, kNoEntry, 2, kNoEntry, Filled(4096, 1)},
                          {u"A", 2, kNoEntry, kNoEntry, kNoEntry, {}}};
  e[2].sharesSectorsOf = 1;
  Put("PostData", HandMadeCompoundFile(e));
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    CompoundFile file;
    ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::Opened) << file.Problem();
    EXPECT_EQ(file.Read("B"), Filled(4096, 1));
    EXPECT_EQ(file.Read("A"), std::nullopt);
    ASSERT_TRUE(file.Write("N" + std::to_string(opening), Filled(100, 2)));
    ASSERT_TRUE(file.Commit());
  }
}

// One note's body claims more than its chain holds: that note is set aside
// and named in the log, the others show, the file keeps its name, and the
// note's streams stay in the file, bytes and all, through the commits that
// follow.
TEST_F(CompoundFileTest, ANoteWithAnUnreadableStreamIsSetAsideAndTheOthersShow) {
  std::vector<std::pair<std::u16string, Bytes>> notes;
  for (int n = 0; n < 3; ++n) {
    NoteRecord r;
    r.Title = "note " + std::to_string(n);
    r.DisplayState = n == 1 ? NOTE_HIDDEN : NOTE_SHOWN;
    notes.push_back({testing::NoteName('C', n), *WriteNoteRecord(r)});
    notes.push_back({testing::NoteName('D', n), Filled(n == 1 ? 5000 : 300, static_cast<std::uint8_t>(n))});
  }
  Bytes original = testing::LaidOutFile(testing::NotesTree(notes));
  // "D 1" is the fifth entry and the only stream in regular sectors, ten of them.
  const std::size_t d1 = testing::SectorOffset(testing::GetU32(original, 0x30)) + 4 * 128;
  testing::PutU32(original, d1 + 0x78, 5200);
  const std::size_t body = testing::SectorOffset(testing::GetU32(original, d1 + 0x74));
  Put("PostData", original);
  testing::FakeWindows windows;
  {
    NoteStorage storage = OpenNoteStorage(Path());
    ASSERT_TRUE(storage.file);
    EXPECT_EQ(storage.tellUser, "");
    EXPECT_EQ(Text("OstrelCliLog"),
              "PostData: note 1 cannot be read; it is set aside and kept in the file as it is, Code = 0\n");
    CNoteStore store(std::move(storage.file), &windows, nullptr);
    ASSERT_TRUE(store.LoadNotes(NOTE_SHOWN));
    ASSERT_TRUE(store.LoadNotes(NOTE_HIDDEN));
    EXPECT_TRUE(store.HiddenNotes().empty());
    ASSERT_EQ(store.OpenNotes().size(), 2u);
    EXPECT_EQ(windows.made[0]->note.Title, "note 0");
    EXPECT_EQ(windows.made[1]->note.Title, "note 2");
    windows.made[0]->body = AsString(Filled(6000, 9));
    windows.made[0]->bodyModified = true;
    ASSERT_TRUE(store.SaveAll());
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"OstrelCliLog", "PostData", "PostData.lock"}));
  const Bytes after = Get("PostData");
  ASSERT_GE(after.size(), body + 10 * 512);
  EXPECT_TRUE(std::equal(original.begin() + body, original.begin() + body + 10 * 512, after.begin() + body));
  CompoundFile again;
  ASSERT_EQ(again.Open(Path()), CompoundFile::OpenResult::Opened) << again.Problem();
  EXPECT_EQ(again.Read("C        1"), notes[2].second);
  EXPECT_EQ(again.Read("D        1"), std::nullopt);
  EXPECT_EQ(again.Read("D        0"), Filled(6000, 9));
}

// ---- files that are not what they should be -------------------------------------

// The root's streams chained one after the other through their right
// siblings, as libgsf writes them itself; each one empty.
Bytes ChainedSiblings(std::uint32_t count) {
  std::vector<DirEntry> e{{u"Root Entry", 5, kNoEntry, kNoEntry, 1, {}}};
  for (std::uint32_t i = 0; i < count; ++i)
    e.push_back({testing::NoteName('C', static_cast<int>(i)), 2, kNoEntry, i + 1 < count ? i + 2 : kNoEntry, kNoEntry, {}});
  return HandMadeCompoundFile(e);
}

TEST_F(CompoundFileTest, FiftyThousandChainedElementsLoadWithoutOverflowingTheStack) {
  Put("PostData", ChainedSiblings(50'000));
  CompoundFile file;
  ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::Opened) << file.Problem();
  EXPECT_EQ(file.List().size(), 50'000u);
}

// Storages each inside the one before, `depth` of them, under the root.
Bytes NestedStorages(std::uint32_t depth) {
  std::vector<DirEntry> e{{u"Root Entry", 5, kNoEntry, kNoEntry, 1, {}}};
  for (std::uint32_t i = 1; i <= depth; ++i) e.push_back({u"S", 1, kNoEntry, kNoEntry, i < depth ? i + 1 : kNoEntry, {}});
  return HandMadeCompoundFile(e);
}

// Two streams of eight sectors each: A in sectors 2 to 9, B in 10 to 17.
Bytes TwoStreams(const std::function<void(std::vector<DirEntry>&)>& change = {}) {
  std::vector<DirEntry> e{{u"Root Entry", 5, kNoEntry, kNoEntry, 1, {}},
                          {u"A", 2, kNoEntry, 2, kNoEntry, Filled(4096, 1)},
                          {u"B", 2, kNoEntry, kNoEntry, kNoEntry, Filled(4096, 2)}};
  if (change) change(e);
  return HandMadeCompoundFile(e);
}

// Two small streams in the mini stream's one sector (sector 1): A in small
// sectors 0 and 1, B in 2 and 3; the mini FAT is sector 0.
Bytes TwoSmallStreams() {
  return testing::LaidOutFile({{u"Root Entry", 5, kNoEntry, kNoEntry, 1, {}},
                               {u"A", 2, kNoEntry, 2, kNoEntry, Filled(100, 1)},
                               {u"B", 2, kNoEntry, kNoEntry, kNoEntry, Filled(70, 2)}});
}

Bytes Patched(Bytes file, std::size_t at, std::uint32_t value) {
  testing::PutU32(file, at, value);
  return file;
}

// A file whose tables or tree cannot be followed is set aside whole.
TEST_F(CompoundFileTest, WhatAFileClaimsIsBoundedByTheFileAndAnythingElseIsSetAside) {
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"the siblings loop", TwoStreams([](auto& e) { e[2].right = 1; })},
      {"B is in two places", TwoStreams([](auto& e) { e[1] = {u"A", 1, kNoEntry, 2, 2, {}}; })},
      {"storages nested deeper than 32", NestedStorages(33)},
      {"the directory leaves the file", Patched(TwoStreams(), 0x30, 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartWith(c.file));
    CompoundFile file;
    ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::MovedAside);
    EXPECT_FALSE(file.Problem().empty());
    EXPECT_EQ(Get(file.MovedTo().substr(dir_.size() + 1)), c.file);
    EXPECT_TRUE(file.List().empty());
  }
  // Honest files of the same shapes load.
  for (const Bytes& honest : {TwoStreams(), NestedStorages(32), TwoSmallStreams()}) {
    ASSERT_NO_FATAL_FAILURE(StartWith(honest));
    CompoundFile file;
    EXPECT_EQ(file.Open(Path()), CompoundFile::OpenResult::Opened) << file.Problem();
  }
}

// A stream whose own chain is broken is unreadable, and only it: the file
// opens where it lies, the other stream reads, what the broken one claims
// is never read, and it can be neither written nor removed. What its chain
// reaches stays as it is through commits that free and take sectors around
// it, the other stream's included when the two share them.
TEST_F(CompoundFileTest, AStreamWhoseChainIsBrokenIsUnreadableAloneAndKeptThroughCommits) {
  const std::size_t a = testing::EntryOffset(TwoStreams(), 1);
  const Bytes small = TwoSmallStreams();
  const std::size_t directory = testing::SectorOffset(testing::GetU32(small, 0x30));
  // The root says its stream has 64 small sectors where its one sector holds
  // 8, and B lies in small sectors 10 and 11, which only that claim makes.
  Bytes rootClaimsMore = Patched(Patched(small, directory + 0x78, 4096), directory + 128 * 2 + 0x74, 10);
  testing::PutU32(rootClaimsMore, testing::SectorOffset(0) + 4 * 10, 11);
  testing::PutU32(rootClaimsMore, testing::SectorOffset(0) + 4 * 11, testing::kEndOfChain);
  struct Range {
    std::size_t at, size;
  };
  const Range sectorsTwoToNine{testing::SectorOffset(2), 8 * 512};
  struct Case {
    const char* name;
    Bytes file;
    const char* unreadable;
    const char* readable;
    Bytes readableBytes;
    std::vector<Range> kept;  // what the broken chain reaches in the file
    // What it reads once the stream it shared sectors with is gone.
    std::optional<Bytes> readsAlone = std::nullopt;
  };
  const Case cases[] = {
      {"B claims A's sectors",
       TwoStreams([](auto& e) { e[2].sharesSectorsOf = 1; }),
       "B",
       "A",
       Filled(4096, 1),
       {sectorsTwoToNine},
       Filled(4096, 1)},
      {"A's chain loops",
       Patched(TwoStreams(), testing::FatOffset(5), 2),
       "A",
       "B",
       Filled(4096, 2),
       {{testing::SectorOffset(2), 4 * 512}}},
      {"A's chain leaves the file", Patched(TwoStreams(), a + 0x74, 1000), "A", "B", Filled(4096, 2), {}},
      {"A is longer than its sectors",
       Patched(TwoStreams(), a + 0x78, 4097),
       "A",
       "B",
       Filled(4096, 2),
       {sectorsTwoToNine}},
      {"A claims more than the file",
       Patched(TwoStreams(), a + 0x78, 0xFFFFFFF0),
       "A",
       "B",
       Filled(4096, 2),
       {sectorsTwoToNine}},
      // A chain too short for its stream must not take the sectors it runs
      // on into, and the file growing must not change that.
      {"A claims more than its chain, which runs on into B's",
       Patched(Patched(TwoStreams(), testing::FatOffset(9), 10), a + 0x78, 17 * 512),
       "A",
       "B",
       Filled(4096, 2),
       {{testing::SectorOffset(2), 16 * 512}}},
      // Sectors added past the end later are not A's.
      {"A starts just past the file's end", Patched(TwoStreams(), a + 0x74, 18), "A", "B", Filled(4096, 2), {}},
      {"A's chain runs on past the file's end",
       Patched(Patched(TwoStreams(), testing::FatOffset(9), 18), a + 0x78, 9 * 512),
       "A",
       "B",
       Filled(4096, 2),
       {{testing::SectorOffset(2), 8 * 512}}},
      {"the root claims more small-stream bytes than its sectors hold", rootClaimsMore, "B", "A", Filled(100, 1), {}},
      {"B's small sectors loop",
       Patched(small, testing::SectorOffset(0) + 4 * 2, 2),
       "B",
       "A",
       Filled(100, 1),
       {{testing::SectorOffset(1) + 2 * 64, 64}}},
      // The root's stream grows past its size into B's small sectors.
      {"B's small sectors, past the root's size, loop",
       Patched(Patched(small, testing::SectorOffset(0) + 4 * 2, 2), directory + 0x78, 128),
       "B",
       "A",
       Filled(100, 1),
       {{testing::SectorOffset(1) + 2 * 64, 64}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartWith(c.file));
    {
      CompoundFile file;
      ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::Opened) << file.Problem();
      std::vector<CompoundStore::Entry> list = file.List();
      ASSERT_EQ(list.size(), 2u);
      for (const CompoundStore::Entry& e : list) EXPECT_EQ(e.unreadable, e.name == c.unreadable) << e.name;
      EXPECT_EQ(file.Read(c.unreadable), std::nullopt);
      EXPECT_EQ(file.Read(c.readable), c.readableBytes);
      EXPECT_FALSE(file.Write(c.unreadable, Hex("01 02")));
      EXPECT_FALSE(file.Remove(c.unreadable));
      EXPECT_EQ(Get("PostData"), c.file) << "opening it changes nothing";
      // Sectors freed and taken, small and regular, over two commits.
      ASSERT_TRUE(file.Remove(c.readable));
      ASSERT_TRUE(file.Write("N1", Filled(9000, 5)));
      ASSERT_TRUE(file.Commit());
      ASSERT_TRUE(file.Write("N2", Filled(300, 6)));
      ASSERT_TRUE(file.Write("N3", Filled(5000, 7)));
      ASSERT_TRUE(file.Commit());
    }
    const Bytes after = Get("PostData");
    for (const Range& r : c.kept) {
      ASSERT_LE(r.at + r.size, after.size());
      EXPECT_TRUE(std::equal(c.file.begin() + r.at, c.file.begin() + r.at + r.size, after.begin() + r.at))
          << "bytes at " << r.at << " written over";
    }
    CompoundFile again;
    ASSERT_EQ(again.Open(Path()), CompoundFile::OpenResult::Opened) << again.Problem();
    std::vector<std::string> unreadable;
    for (const CompoundStore::Entry& e : again.List())
      if (e.unreadable) unreadable.push_back(e.name);
    if (c.readsAlone) EXPECT_EQ(again.Read(c.unreadable), *c.readsAlone);
    else EXPECT_EQ(unreadable, std::vector<std::string>{c.unreadable});
    EXPECT_EQ(again.Read("N1"), Filled(9000, 5));
    EXPECT_EQ(again.Read("N2"), Filled(300, 6));
    EXPECT_EQ(again.Read("N3"), Filled(5000, 7));
  }
}

TEST_F(CompoundFileTest, AFifoOrAFolderInThePlaceOfTheFileIsSetAsideWithoutWaiting) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* problem;
    mode_t type;
  };
  const Case cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file", S_IFIFO},
      {"folder",
       [](const std::string& p) {
         ASSERT_TRUE(std::filesystem::create_directory(p));
         std::ofstream(p + "/kept") << "kept";
       },
       "Is a directory", S_IFDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(InitStartDirectory(dir_));
    c.make(Path());
    CompoundFile file;
    auto opening = std::async(std::launch::async, [&] { return file.Open(Path()); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Waiting for a writer of the FIFO: one comes, so that the test can end.
      ::close(::open(Path().c_str(), O_WRONLY | O_NONBLOCK));
      opening.wait();
      FAIL() << "the start waited on the FIFO";
    }
    ASSERT_EQ(opening.get(), CompoundFile::OpenResult::MovedAside);
    EXPECT_EQ(file.Problem(), c.problem);
    struct stat st {};
    ASSERT_EQ(::lstat(file.MovedTo().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    if (c.type == S_IFDIR) {
      EXPECT_EQ(Text(file.MovedTo().substr(dir_.size() + 1) + "/kept"), "kept");
    }
    EXPECT_TRUE(ParseCompoundFile(Get("PostData")));
    EXPECT_TRUE(file.Write("C        0", Hex("00 00")));
  }
}

TEST(CompoundNameOrder, ShorterNamesFirstThenByUpperCase) {
  EXPECT_TRUE(CompoundNameLess("Zz", "aaa"));
  EXPECT_TRUE(CompoundNameLess("abc", "ABD"));
  EXPECT_FALSE(CompoundNameLess("ABC", "abc"));
  EXPECT_TRUE(CompoundNameLess("C        9", "D        0"));
  EXPECT_TRUE(CompoundNameLess("AB", "a_")) << "by upper case: B before _";
}

}  // namespace
}  // namespace ostrel
