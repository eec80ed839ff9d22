// "PostData" as a compound file: what libgsf writes reads back whole, a file
// laid out by hand from the format loads, a failed commit leaves the old
// file, an unreadable file is moved aside, and the file is ours alone.
#include "console/notes/compoundfile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "golden.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

// A compound file (version 3, 512-byte sectors) laid out from the format:
// sector 0 the FAT, then the directory sectors, then each stream's sectors.
// Every stream here is 4096 bytes or more, so none lives in the mini stream.
struct DirEntry {
  std::u16string name;
  std::uint8_t type;  // 1 storage, 2 stream, 5 root
  // All three links default to 0xFFFFFFFF, the format's "no entry", so a leaf that names no
  // sibling or child needs no arguments here.
  std::uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF;
  // The stream's bytes; an empty vector gives the entry the end-of-chain marker as its start
  // sector and no sectors at all.
  Bytes data;
};

void PutU16(Bytes& b, std::size_t at, std::uint16_t v) { StoreU16(&b[at], v); }
// Little-endian, as every integer in the format is stored.
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Writes one FAT sector of 128 entries, so the directory and all stream sectors together must fit
// in the 127 sectors after sector 0. Each stream is stored as one run of consecutive sectors, and
// the tree links in the entries are written exactly as given, without any ordering being checked.
Bytes HandMadeCompoundFile(std::vector<DirEntry> entries) {
  constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kFree = 0xFFFFFFFF;
  // Directory entries are 128 bytes, four to a 512-byte sector: five entries round up to two
  // sectors.
  const std::uint32_t dirSectors = static_cast<std::uint32_t>((entries.size() + 3) / 4);
  std::vector<std::uint32_t> fat(128, kFree);
  fat[0] = kFatSect;
  // Chains the directory sectors 1..dirSectors, the last one ending the chain; with two sectors,
  // fat[1] = 2 and fat[2] = end.
  for (std::uint32_t s = 1; s <= dirSectors; ++s) fat[s] = s == dirSectors ? kEnd : s + 1;
  std::uint32_t next = 1 + dirSectors;
  std::vector<std::uint32_t> starts;
  for (const DirEntry& e : entries) {
    // A stream of 5000 bytes takes (5000 + 511) / 512 = 10 sectors, the last of them only partly
    // used.
    std::uint32_t count = static_cast<std::uint32_t>((e.data.size() + 511) / 512);
    starts.push_back(count ? next : kEnd);
    for (std::uint32_t i = 0; i < count; ++i, ++next) fat[next] = i + 1 == count ? kEnd : next + 1;
  }
  // The header fills the space of one sector before sector 0, so the file holds 1 + next blocks of
  // 512 bytes.
  Bytes file(512 * (1 + next), 0);
  // Header.
  Bytes signature = Hex("D0 CF 11 E0 A1 B1 1A E1");
  std::copy(signature.begin(), signature.end(), file.begin());
  PutU16(file, 0x18, 0x003E);  // minor version
  PutU16(file, 0x1A, 0x0003);  // major version
  PutU16(file, 0x1C, 0xFFFE);  // byte order
  PutU16(file, 0x1E, 9);       // sector shift: 512
  PutU16(file, 0x20, 6);       // mini sector shift: 64
  PutU32(file, 0x2C, 1);       // FAT sectors
  PutU32(file, 0x30, 1);       // first directory sector
  PutU32(file, 0x38, 0x1000);  // mini stream cut-off
  // No mini FAT, because every stream with bytes is at or above the 4096-byte cut-off set just
  // above.
  PutU32(file, 0x3C, kEnd);    // first mini FAT sector
  PutU32(file, 0x44, kEnd);    // first DIFAT sector
  PutU32(file, 0x4C, 0);       // DIFAT[0]: the FAT is sector 0
  // The header's DIFAT holds 109 FAT sector numbers; only the first is used, and the rest are
  // marked free.
  for (std::size_t i = 1; i < 109; ++i) PutU32(file, 0x4C + 4 * i, kFree);
  auto sector = [](std::uint32_t s) { return 512 * (1 + static_cast<std::size_t>(s)); };
  for (std::size_t i = 0; i < fat.size(); ++i) PutU32(file, sector(0) + 4 * i, fat[i]);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DirEntry& e = entries[i];
    std::size_t at = sector(1) + 128 * i;
    for (std::size_t c = 0; c < e.name.size(); ++c) PutU16(file, at + 2 * c, static_cast<std::uint16_t>(e.name[c]));
    // The length is in bytes and counts the terminating zero, so "Root Entry" gives 22; the zero
    // itself is already there because the file starts zero-filled.
    PutU16(file, at + 0x40, static_cast<std::uint16_t>(2 * (e.name.size() + 1)));
    file[at + 0x42] = e.type;
    file[at + 0x43] = 1;  // black
    PutU32(file, at + 0x44, e.left);
    PutU32(file, at + 0x48, e.right);
    PutU32(file, at + 0x4C, e.child);
    PutU32(file, at + 0x74, starts[i]);
    PutU32(file, at + 0x78, static_cast<std::uint32_t>(e.data.size()));
    // A single copy is enough because the stream's sectors are consecutive; the unused tail of its
    // last sector stays zero.
    if (!e.data.empty()) std::copy(e.data.begin(), e.data.end(), file.begin() + sector(starts[i]));
  }
  // Unused slots in the last directory sector still need their sibling and child fields marked
  // free.
  for (std::size_t i = entries.size(); i < 4 * dirSectors; ++i) {
    std::size_t at = sector(1) + 128 * i;
    PutU32(file, at + 0x44, kFree);
    PutU32(file, at + 0x48, kFree);
    PutU32(file, at + 0x4C, kFree);
  }
  return file;
}

Bytes Filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  // Steps of 7 wrap around every byte value, so data read from the wrong offset or the wrong
  // sector does not compare equal.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// Root; "Foreign" (a storage with "Data"); a note's "C" and "D" streams.
Bytes NoteFileWithForeignStorage() {
  std::vector<DirEntry> e(5);
  // The root's child is entry 2; "C        0" has "Foreign" on its left and "D        0" on its
  // right, and "Foreign" holds "Data". With two directory sectors and 10 + 9 + 9 data sectors, the
  // file comes to 512 * 32 bytes.
  e[0] = {u"Root Entry", 5, 0xFFFFFFFF, 0xFFFFFFFF, 2, {}};
  e[1] = {u"Foreign", 1, 0xFFFFFFFF, 0xFFFFFFFF, 4, {}};
  e[2] = {u"C        0", 2, 1, 3, 0xFFFFFFFF, Filled(5000, 1)};
  e[3] = {u"D        0", 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, Filled(4200, 2)};
  e[4] = {u"Data", 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, Filled(4500, 3)};
  return HandMadeCompoundFile(std::move(e));
}

class CompoundFileTest : public testing::StartDirTest {
 protected:
  std::string Path() { return StartPath("PostData"); }
};

TEST_F(CompoundFileTest, AHandMadeFileWithLargeStreamsLoads) {
  Put("PostData", NoteFileWithForeignStorage());
  CompoundFile file;
  ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::Opened) << file.Problem();
  std::vector<CompoundStore::Entry> list = file.List();
  // Only the root's direct children are listed, not "Data" inside "Foreign".
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "Foreign");  // shorter names first
  EXPECT_FALSE(list[0].stream);
  EXPECT_EQ(list[1].name, "C        0");
  EXPECT_EQ(list[2].name, "D        0");
  EXPECT_EQ(file.Read("C        0"), Filled(5000, 1));
  EXPECT_EQ(file.Read("D        0"), Filled(4200, 2));
  // A storage has no bytes of its own to read.
  EXPECT_EQ(file.Read("Foreign"), std::nullopt);
}

TEST_F(CompoundFileTest, ChangesCommitAndReadBackThroughAFreshReaderWithForeignElementsKept) {
  Put("PostData", NoteFileWithForeignStorage());
  {
    CompoundFile file;
    ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::Opened);
    // Adds a stream, adds an empty one, removes one and overwrites another before the single
    // commit that writes them all.
    ASSERT_TRUE(file.Write("C        1", Hex("01 00 02 03")));
    ASSERT_TRUE(file.Write("D        1", {}));
    ASSERT_TRUE(file.Remove("D        0"));
    ASSERT_TRUE(file.Write("C        0", Hex("00 00 ff")));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Mode("PostData") & 0777, 0600u);
  }
  std::optional<CompoundElement> image = ParseCompoundFile(Get("PostData"));
  ASSERT_TRUE(image);
  std::vector<std::string> names;
  for (const CompoundElement& e : image->children) names.push_back(e.name);
  // The new file keeps the same order as List, and "Foreign" keeps its whole subtree although the
  // store never touched it.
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

TEST_F(CompoundFileTest, AFailedRenameLeavesTheOldFileReadable) {
  Put("PostData", NoteFileWithForeignStorage());
  Bytes before = Get("PostData");
  bool failing = true;
  // Writes the new file beside the old one, then fails where the rename
  // would put it in place.
  CompoundFile file([&](const std::string& path, const std::function<bool(int)>& write) {
    // Once the test clears the flag, the same replacer falls through to the real one.
    if (!failing) return ReplacePrivateFile(path, write);
    int fd = ::open((path + ".new").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    bool written = write(fd);
    ::close(fd);
    EXPECT_TRUE(written);
    EXPECT_TRUE(ParseCompoundFile(Get("PostData.new"))) << "the new file was whole";
    std::filesystem::remove(path + ".new");
    return false;
  });
  ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::Opened);
  ASSERT_TRUE(file.Write("C        5", Hex("05 00")));
  EXPECT_FALSE(file.Commit());
  // The old file's bytes are unchanged because the new file was only ever written beside it.
  EXPECT_EQ(Get("PostData"), before);
  ASSERT_TRUE(ParseCompoundFile(Get("PostData")));
  // The change waits in memory for the next commit.
  failing = false;
  EXPECT_TRUE(file.Commit());
  std::optional<CompoundElement> image = ParseCompoundFile(Get("PostData"));
  ASSERT_TRUE(image);
  // "Foreign" and "C        0" and "D        0" from before, plus the "C        5" held back from
  // the failed commit.
  EXPECT_EQ(image->children.size(), 4u);
}

TEST_F(CompoundFileTest, AnUnreadableFileIsMovedAsideAndANewOneMade) {
  const Bytes junk = Hex("\"this is not a compound file\" 00 01 02");
  const Bytes whole = NoteFileWithForeignStorage();
  // Cut inside sector 0, 700 bytes being less than the 1024 where the directory would begin, so
  // the FAT is short and no directory is present.
  const Bytes cut(whole.begin(), whole.begin() + 700);
  for (const Bytes& broken : {junk, cut}) {
    // Each broken file starts from a fresh start directory, so the first file moved aside cannot
    // affect the second.
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(InitStartDirectory(dir_));
    Put("PostData", broken);
    CompoundFile file;
    ASSERT_EQ(file.Open(Path()), CompoundFile::OpenResult::MovedAside);
    EXPECT_FALSE(file.Problem().empty());
    ASSERT_TRUE(file.MovedTo().starts_with(Path() + ".bad-"));
    // Strips the directory and its slash so that Get receives a name relative to the start
    // directory.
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
  // The first owner still holds the file, so the second open is refused, and writing through a
  // store that failed to open is refused too.
  EXPECT_EQ(second.Open(Path()), CompoundFile::OpenResult::Failed);
  EXPECT_FALSE(second.Write("C        0", Hex("00 00")));
}

TEST(CompoundNameOrder, ShorterNamesFirstThenWithoutCase) {
  // Length decides first: two letters sort before three, whatever the case.
  EXPECT_TRUE(CompoundNameLess("Zz", "aaa"));
  EXPECT_TRUE(CompoundNameLess("abc", "ABD"));
  // Equal when case is ignored, so neither name is less than the other.
  EXPECT_FALSE(CompoundNameLess("ABC", "abc"));
  EXPECT_TRUE(CompoundNameLess("C        9", "D        0"));
}

}  // namespace
}  // namespace ostrel
