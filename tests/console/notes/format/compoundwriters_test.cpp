// "PostData" as other writers make it, and as the store changes it: files
// laid out by hand the ways other writers lay them out (one chain running
// across every stream, 4096-byte sectors, a FAT past 109 sectors named by
// the DIFAT, entries all red in a tree of the writer's own order) and files
// written at test time by OLE::Storage_Lite and by libgsf read whole, take changes and
// commits where they lie, and read back the same through olefile. A start
// that changes nothing writes nothing, and a commit costs what changed, not
// the size of the store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "compoundfixtures.h"
#include "console/notes/format/compoundfile.h"
#include "console/notes/notestore.h"
#include "console/notes/notestreams.h"
#include "notes/fakenotes.h"
#include "growth.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

using testing::DirEntry;
using testing::kNoEntry;
using testing::LaidOutFile;
using testing::Layout;
using testing::NoteName;
using testing::NotesTree;
using Streams = std::map<std::string, Bytes>;

// Bytes that differ from one stream to the next.
Bytes Filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

Streams Expected(const std::vector<std::pair<std::u16string, Bytes>>& streams) {
  Streams s;
  for (const auto& [name, data] : streams) s[std::string(name.begin(), name.end())] = data;
  return s;
}

class OtherWritersTest : public testing::StartDirTest {
 protected:
  std::string Path() { return StartPath("PostData"); }

  // Runs a command; its exit status.
  static int Run(const std::string& command) { return std::system(command.c_str()); }

  // OLE::Storage_Lite writes the streams, each given as name, size and the
  // seed of its bytes (as Filled makes them).
  void WriteWithStorageLite(const std::vector<std::tuple<std::string, std::size_t, int>>& streams) {
    std::ofstream(StartPath("lite.pl")) << R"(use strict;
use OLE::Storage_Lite;
my $out = shift @ARGV;
my @kids;
for my $spec (@ARGV) {
  my ($name, $size, $seed) = split /:/, $spec;
  my $block = pack("C*", map { ($seed + $_ * 7) & 255 } 0 .. 255);
  my $data = substr($block x (int($size / 256) + 1), 0, $size);
  push @kids, OLE::Storage_Lite::PPS::File->new(OLE::Storage_Lite::Asc2Ucs($name), $data);
}
OLE::Storage_Lite::PPS::Root->new(undef, undef, \@kids)->save($out) or die "cannot write $out";
)";
    std::string command = "perl '" + StartPath("lite.pl") + "' '" + Path() + "'";
    for (const auto& [name, size, seed] : streams) command += " '" + name + ":" + std::to_string(size) + ":" + std::to_string(seed) + "'";
    ASSERT_EQ(Run(command), 0) << "OLE::Storage_Lite (libole-storage-lite-perl) writes the file";
  }

  // libgsf writes the streams, as earlier consoles wrote "PostData".
  void WriteWithGsf(const std::vector<std::pair<std::u16string, Bytes>>& streams) {
    const std::string in = StartPath("gsf-in");
    std::filesystem::create_directory(in);
    std::string command = "gsf createole '" + Path() + "'";
    for (const auto& [name, data] : streams) {
      const std::string path = in + "/" + std::string(name.begin(), name.end());
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
      command += " '" + path + "'";
    }
    ASSERT_EQ(Run(command + " >/dev/null"), 0) << "libgsf's gsf (libgsf-bin) writes the file";
    std::filesystem::remove_all(in);
  }

  // The root's streams as olefile (Debian's python3-olefile) reads them.
  Streams ReadWithOlefile() {
    const std::string out = StartPath("olefile-out");
    std::filesystem::create_directory(out);
    std::ofstream(StartPath("read.py")) << R"(import os, sys, olefile
with olefile.OleFileIO(sys.argv[1]) as ole:
    for name in ole.listdir(streams=True, storages=False):
        if len(name) == 1:
            with open(os.path.join(sys.argv[2], name[0]), "wb") as f:
                f.write(ole.openstream(name).read())
)";
    EXPECT_EQ(Run("/usr/bin/python3 '" + StartPath("read.py") + "' '" + Path() + "' '" + out + "'"), 0);
    Streams s;
    for (const auto& f : std::filesystem::directory_iterator(out)) {
      std::ifstream in(f.path(), std::ios::binary);
      s[f.path().filename().string()] = Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove_all(out);
    return s;
  }

  // The file as the store sees it: opened, listed and read.
  void ExpectStore(const Streams& want) {
    CompoundFile file;
    ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::Opened) << file.Problem();
    Streams got;
    for (const CompoundStore::Entry& e : file.List()) got[e.name] = file.Read(e.name).value_or(Bytes{1, 2, 3});
    EXPECT_EQ(got, want);
  }
};

TEST_F(OtherWritersTest, FilesLaidOutByOtherWritersReadWholeTakeCommitsAndReadBackInOlefile) {
  const std::vector<std::pair<std::u16string, Bytes>> notes{
      {NoteName('C', 0), Filled(100, 1)}, {NoteName('D', 0), Filled(5000, 2)},
      {NoteName('C', 1), Filled(70, 3)},  {NoteName('D', 1), Filled(4096, 4)}};
  auto withBig = notes;
  withBig.push_back({NoteName('D', 2), Filled(7'600'000, 5)});
  struct Case {
    const char* name;
    std::function<void()> write;
    Streams want;
  };
  const Case cases[] = {
      {"one chain across the streams, red, in the writer's own order",
       [&] { Put("PostData", LaidOutFile(NotesTree(notes), Layout{9, true, 0})); }, Expected(notes)},
      {"4096-byte sectors", [&] { Put("PostData", LaidOutFile(NotesTree(notes), Layout{12, false, 1})); }, Expected(notes)},
      {"over 7 MB: the FAT past the header's 109 sectors, one chain",
       [&] { Put("PostData", LaidOutFile(NotesTree(withBig), Layout{9, true, 0})); }, Expected(withBig)},
      {"libgsf, as earlier consoles wrote it", [&] { WriteWithGsf(notes); }, Expected(notes)},
      {"OLE::Storage_Lite, three notes",
       [&] {
         WriteWithStorageLite({{"C        0", 100, 1}, {"D        0", 5000, 2}, {"C        1", 70, 3},
                               {"D        1", 4096, 4}, {"C        2", 64, 6}});
       },
       [&] {
         Streams s = Expected(notes);
         s["C        2"] = Filled(64, 6);
         return s;
       }()},
      {"OLE::Storage_Lite, over 7 MB",
       [&] {
         WriteWithStorageLite({{"C        0", 100, 1}, {"D        0", 5000, 2}, {"C        1", 70, 3},
                               {"D        1", 4096, 4}, {"D        2", 7'600'000, 5}});
       },
       Expected(withBig)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(InitStartDirectory(dir_));
    c.write();
    ASSERT_NO_FATAL_FAILURE(ExpectStore(c.want));
    // A record grows out of the small streams, a body shrinks into them,
    // a note goes and one comes.
    Streams want = c.want;
    want["C        0"] = Filled(6000, 9);
    want["D        0"] = Filled(300, 8);
    want.erase("D        1");
    want["C        9"] = Filled(70, 7);
    {
      CompoundFile file;
      ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::Opened) << file.Problem();
      ASSERT_TRUE(file.Write("C        0", want["C        0"]));
      ASSERT_TRUE(file.Write("D        0", want["D        0"]));
      ASSERT_TRUE(file.Remove("D        1"));
      ASSERT_TRUE(file.Write("C        9", want["C        9"]));
      ASSERT_TRUE(file.Commit());
    }
    ASSERT_NO_FATAL_FAILURE(ExpectStore(want));
    EXPECT_EQ(ReadWithOlefile(), want);
  }
}

// A file another writer changed in place, deleting and adding streams: the
// root's size still says 2 small sectors where its chain holds several
// regular sectors of them, and the records and bodies added since lie past
// the 2 (as Apache POI leaves a file it changed in place). Every note
// shows, the file is neither set aside nor written at start, and the first
// commit makes the root's size cover every small sector in use, so that a
// reader that trusts it finds them too.
TEST_F(OtherWritersTest, AFileChangedInPlaceWithTheRootsSizeShortOfItsStreamShowsEveryNote) {
  std::vector<std::pair<std::u16string, Bytes>> notes;
  const std::size_t bodies[] = {900, 500, 1000};
  std::uint32_t smallSectors = 0;
  for (int n = 0; n < 3; ++n) {
    NoteRecord r;
    r.Id = static_cast<std::uint16_t>(n);
    r.Title = "note " + std::to_string(n);
    notes.push_back({NoteName('C', n), *WriteNoteRecord(r)});
    notes.push_back({NoteName('D', n), Filled(bodies[n], static_cast<std::uint8_t>(n))});
    for (std::size_t k = notes.size() - 2; k < notes.size(); ++k)
      smallSectors += static_cast<std::uint32_t>((notes[k].second.size() + 63) / 64);
  }
  ASSERT_GT(smallSectors, 8u) << "the streams run past the root's first sector";
  Put("PostData", LaidOutFile(NotesTree(notes), Layout{9, false, 1, 2}));
  const Bytes before = Get("PostData");
  testing::FakeWindows windows;
  {
    NoteStorage storage = OpenNoteStorage(Path());
    ASSERT_TRUE(storage.file);
    EXPECT_EQ(storage.tellUser, "");
    CNoteStore store(std::move(storage.file), &windows, nullptr);
    ASSERT_TRUE(store.LoadNotes(NOTE_SHOWN));
    ASSERT_EQ(store.OpenNotes().size(), 3u);
    for (int n = 0; n < 3; ++n)
      EXPECT_EQ(windows.made[n]->body, AsString(Filled(bodies[n], static_cast<std::uint8_t>(n))));
    EXPECT_EQ(Get("PostData"), before);
    // A body grows: its new chain takes small sectors past those in use.
    windows.made[0]->body = AsString(Filled(1200, 9));
    windows.made[0]->bodyModified = true;
    ASSERT_TRUE(store.SaveAll());
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"PostData", "PostData.lock"}));
  const Bytes after = Get("PostData");
  const std::size_t root = testing::SectorOffset(testing::GetU32(after, 0x30));
  EXPECT_GE(testing::GetU32(after, root + 0x78), 64 * (smallSectors + (1200 + 63) / 64));
  Streams want = Expected(notes);
  want[std::string("D        0")] = Filled(1200, 9);
  Streams got = ReadWithOlefile();
  for (int n = 0; n < 3; ++n) {
    const std::string d = NoteStreamName('D', static_cast<std::uint16_t>(n));
    EXPECT_EQ(got[d], want[d]) << d;
  }
  EXPECT_EQ(got.size(), 6u);
}

// What is written and synced, counted.
struct CountedWrites {
  int writes = 0, syncs = 0;
  FileWrites Hook() {
    FileWrites direct = FileWrites::Direct();
    return {[this, direct](int fd, std::uint64_t at, ByteView bytes) {
              ++writes;
              return direct.write(fd, at, bytes);
            },
            [this, direct](int fd) {
              ++syncs;
              return direct.sync(fd);
            }};
  }
};

// At start the shown notes open and their records are written back as the
// windows hold them: when that is what the file holds, nothing is written.
TEST_F(OtherWritersTest, AStartThatChangesNothingWritesNothing) {
  std::vector<std::pair<std::u16string, Bytes>> notes;
  for (int n = 0; n < 3; ++n) {
    NoteRecord r;
    r.Id = static_cast<std::uint16_t>(n);
    r.Rect = {10 * n, 10, 10 * n + 200, 210};
    r.Title = "note " + std::to_string(n);
    notes.push_back({NoteName('C', n), *WriteNoteRecord(r)});
    notes.push_back({NoteName('D', n), Filled(n == 1 ? 5000 : 90, static_cast<std::uint8_t>(n))});
  }
  Put("PostData", LaidOutFile(NotesTree(notes), Layout{9, true, 0}));
  const Bytes before = Get("PostData");
  CountedWrites counted;
  testing::FakeWindows windows;
  {
    auto file = std::make_unique<CompoundFile>(counted.Hook());
    ASSERT_EQ(file->Open(Path()), CompoundFile::OpenResult::Opened) << file->Problem();
    CNoteStore store(std::move(file), &windows, nullptr);
    ASSERT_TRUE(store.LoadNotes(NOTE_SHOWN));
    EXPECT_EQ(store.OpenNotes().size(), 3u);
    EXPECT_EQ(windows.made[1]->body, AsString(Filled(5000, 1)));
  }
  EXPECT_EQ(counted.writes + counted.syncs, 0);
  EXPECT_EQ(Get("PostData"), before);
}

// A note's two streams and a commit, in stores of 500 and 8,000 notes: a
// commit that wrote the whole store would cost 16 times as much, and one that
// looked through every sector for a free one about 4 times.
TEST_F(OtherWritersTest, ACommitCostsWhatChangedNotTheSizeOfTheStore) {
  const Bytes record(80, 0x11), body(900, 0x22), bigBody(6000, 0x33);
  auto build = [&](const std::string& name, int notes) {
    auto file = std::make_unique<CompoundFile>();
    EXPECT_EQ(file->Open(StartPath(name)), CompoundFile::OpenResult::Created);
    for (int n = 0; n < notes; ++n) {
      EXPECT_TRUE(file->Write(NoteStreamName('C', static_cast<std::uint16_t>(n)), record));
      EXPECT_TRUE(file->Write(NoteStreamName('D', static_cast<std::uint16_t>(n)), n % 8 ? body : bigBody));
    }
    EXPECT_TRUE(file->Commit());
    return file;
  };
  std::unique_ptr<CompoundFile> small = build("Small", 500), large = build("Large", 8000);
  int round = 0;
  auto commits = [&](bool isLarge) {
    CompoundFile& file = isLarge ? *large : *small;
    for (int i = 0; i < 20; ++i, ++round) {
      const auto n = static_cast<std::uint16_t>(round * 37 % 500);
      Bytes changed = round % 2 ? body : bigBody;
      changed[0] = static_cast<std::uint8_t>(round);
      ASSERT_TRUE(file.Write(NoteStreamName('C', n), Bytes(80, static_cast<std::uint8_t>(round))));
      ASSERT_TRUE(file.Write(NoteStreamName('D', n), changed));
      ASSERT_TRUE(file.Commit());
    }
  };
  testing::Growth g = testing::MeasureGrowth(commits);
  EXPECT_LT(g.ratio, 2.5) << g;
  // The large store's FAT outgrew the header (a DIFAT of our own) and was
  // changed in place many times: a fresh reader finds every note.
  large.reset();
  CompoundFile again;
  ASSERT_EQ(again.Open(StartPath("Large")), CompoundFile::OpenResult::Opened) << again.Problem();
  EXPECT_EQ(again.List().size(), 16000u);
  EXPECT_EQ(again.Read(NoteStreamName('D', 7992)), bigBody);
  EXPECT_EQ(again.Read(NoteStreamName('C', static_cast<std::uint16_t>((round - 1) * 37 % 500))),
            Bytes(80, static_cast<std::uint8_t>(round - 1)));
}

}  // namespace
}  // namespace ostrel
