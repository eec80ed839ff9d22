/*
 * Exercises the keyed record file used for saved queries: a flat run of records, each a one-byte
 * flag (0 live, 1 free), a little-endian 16-bit key, a 32-bit length and that many data bytes.
 * Tests lay down exact bytes with Put and Hex, call WriteKeyedRecord, GetNextRecordKey or
 * ReadKeyedRecords through one shared KeyedRecordFile, then compare the file with Get. A write
 * updates a live record in place when the new data fits, and otherwise frees it and appends. A
 * file that does not parse makes every call fail and stays untouched.
 */
#include "console/core/recordfile.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "console/core/startdir.h"
#include "golden.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

using RecordFileTest = testing::StartDirTest;

const KeyedRecordFile kFile(kQueryDataFile);

// Record heads below: flag, key (u16), length (u32), then the data.
TEST_F(RecordFileTest, ClearingTheSavedQueriesRemovesTheFileAndAMissingOneIsNoError) {
  // The write and read first prove the file exists and parses, so the removal checked below is
  // real; the second clear shows that a missing file still counts as success.
  ASSERT_TRUE(kFile.WriteKeyedRecord(1, Hex("01 02")));
  ASSERT_TRUE(kFile.ReadKeyedRecords());
  EXPECT_TRUE(ClearSavedQueries());
  EXPECT_NE(::access(StartPath(kQueryDataFile).c_str(), F_OK), 0);
  EXPECT_TRUE(ClearSavedQueries());
}

// A head is 7 bytes, so "as long" gives 7 + 10 = 17. A shorter write stays in place only when the
// leftover can hold a free head: 20 down to 10 leaves 10 bytes, a head plus 3 of data; 20 down to
// 13 leaves exactly 7, a head of length 0; 14 or 15 leave 6 or 5, too few, so the old record is
// freed and the new one appended. The free head is laid over old data, which is why its key bytes
// are the leftover "LM" or "OP".
TEST_F(RecordFileTest, WritePlacesEveryByteAsAnInPlaceUpdateWould) {
  struct Case {
    const char* what;
    std::optional<const char*> before;  // none: no file yet
    std::uint16_t key;
    const char* data;
    const char* after;
  } cases[] = {
      {"a new file", std::nullopt, 5, "0123456789",
       "00 0500 0a000000 \"0123456789\""},
      {"an empty file", "", 0, "a",
       "00 0000 01000000 \"a\""},
      {"as long: in place, one record of 17 bytes", "00 0500 0a000000 \"0123456789\"", 5, "abcdefghij",
       "00 0500 0a000000 \"abcdefghij\""},
      {"longer: freed, then appended", "00 0500 0a000000 \"0123456789\"", 5, "ABCDEFGHIJKLMNOPQRST",
       "01 0500 0a000000 \"0123456789\"  00 0500 14000000 \"ABCDEFGHIJKLMNOPQRST\""},
      {"shorter by 10: in place, the rest a free record of 3", "00 0500 14000000 \"ABCDEFGHIJKLMNOPQRST\"", 5,
       "abcdefghij",
       "00 0500 0a000000 \"abcdefghij\"  01 \"LM\" 03000000 \"RST\""},
      {"shorter by 7: in place, the rest a free record of 0", "00 0500 14000000 \"ABCDEFGHIJKLMNOPQRST\"", 5,
       "abcdefghijklm",
       "00 0500 0d000000 \"abcdefghijklm\"  01 \"OP\" 00000000"},
      {"shorter by 6: freed, then appended", "00 0500 14000000 \"ABCDEFGHIJKLMNOPQRST\"", 5, "abcdefghijklmn",
       "01 0500 14000000 \"ABCDEFGHIJKLMNOPQRST\"  00 0500 0e000000 \"abcdefghijklmn\""},
      {"shorter by 5: freed, then appended", "00 0500 14000000 \"ABCDEFGHIJKLMNOPQRST\"", 5, "abcdefghijklmno",
       "01 0500 14000000 \"ABCDEFGHIJKLMNOPQRST\"  00 0500 0f000000 \"abcdefghijklmno\""},
      {"a split in the middle keeps the records behind it",
       "00 0500 0a000000 \"0123456789\"  00 0600 01000000 \"x\"", 5, "ab",
       "00 0500 02000000 \"ab\"  01 \"34\" 01000000 \"9\"  00 0600 01000000 \"x\""},
      {"free records with the key are passed over",
       "01 0500 02000000 \"zz\"  00 0300 01000000 \"c\"  00 0500 02000000 \"xy\"  00 0700 00000000", 5, "ab",
       "01 0500 02000000 \"zz\"  00 0300 01000000 \"c\"  00 0500 02000000 \"ab\"  00 0700 00000000"},
      {"a new key is appended, free space is not reused", "01 0500 02000000 \"zz\"", 9, "",
       "01 0500 02000000 \"zz\"  00 0900 00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one path, so each starts from its own file, or from none.
    std::filesystem::remove(StartPath(kQueryDataFile));
    if (c.before) Put(kQueryDataFile, Hex(*c.before));
    ASSERT_TRUE(kFile.WriteKeyedRecord(c.key, AsBytes(c.data)));
    EXPECT_EQ(Get(kQueryDataFile), Hex(c.after));
    // Only the target file remains afterwards, with mode 0600, so a write leaves no other file
    // behind.
    EXPECT_EQ(Files(), std::vector<std::string>{kQueryDataFile});
    EXPECT_EQ(Mode(kQueryDataFile), 0600u);
  }
}

// Free records never count: with live 3 and 7 and free 9 the next key is 8. Once 65535 is live
// there is no key above it, so the lowest key not live is returned, the free record's 2 included,
// and 65535 alone gives 0.
TEST_F(RecordFileTest, NextKeyIsOneAboveTheLargestLiveKey) {
  struct Case {
    const char* what;
    std::optional<const char*> file;
    std::optional<std::uint16_t> key;
  } cases[] = {
      {"missing file", std::nullopt, 0},
      {"empty file", "", 0},
      {"live 3 and 7, free 9", "00 0300 00000000  01 0900 00000000  00 0700 01000000 \"a\"", 8},
      {"only free records", "01 0400 00000000", 1},
      {"only live key 0", "00 0000 00000000", 1},
      {"after 65535: the lowest unused", "00 ffff 00000000  00 0000 00000000  01 0200 00000000  00 0100 00000000", 2},
      {"65535 alone", "00 ffff 00000000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(StartPath(kQueryDataFile));
    if (c.file) Put(kQueryDataFile, Hex(*c.file));
    EXPECT_EQ(kFile.GetNextRecordKey(), c.key);
  }
}

TEST_F(RecordFileTest, NoNextKeyWhenEveryKeyIsLive) {
  ByteWriter w;
  // Keys 0 to 65535, each an empty live record of 7 bytes; the 32-bit counter lets the loop stop
  // after 0xFFFF, where a 16-bit one would wrap to 0 and never end.
  for (std::uint32_t key = 0; key <= 0xFFFF; ++key) w.u8(0).u16(static_cast<std::uint16_t>(key)).u32(0);
  Put(kQueryDataFile, w.bytes());
  EXPECT_EQ(kFile.GetNextRecordKey(), std::nullopt);
}

TEST_F(RecordFileTest, CountsAndReadsOnlyLiveRecords) {
  // A missing file reads as no records rather than as a failure.
  auto none = kFile.ReadKeyedRecords();  // missing file
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  Put(kQueryDataFile, Hex("01 0500 02000000 \"zz\"  00 0300 01000000 \"c\"  01 0800 00000000  00 0500 02000000 \"xy\""));
  auto records = kFile.ReadKeyedRecords();
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  // Records come back in file order; free records are left out, even one sharing a live record's
  // key.
  const KeyedRecord& first = (*records)[0];  // behind the free record at the start
  EXPECT_EQ(first.key, 3);
  EXPECT_EQ(first.data, Hex("\"c\""));
  const KeyedRecord& second = (*records)[1];
  EXPECT_EQ(second.key, 5);
  EXPECT_EQ(second.data, Hex("\"xy\""));
}

// Each sample breaks the parse somewhere. Writes must neither repair the file nor append to it, so
// afterwards the bytes and the file list must match what was put there.
TEST_F(RecordFileTest, CorruptFileFailsEveryCallAndIsLeftAsItWas) {
  const char* corrupt[] = {
      "00",                                        // a flag and nothing more
      "00 0500 0a00",                              // a head cut short
      "00 0500 0a000000 \"abc\"",                  // data past the end
      "00 0500 ffffffff \"x\"",                    // a length far beyond the file
      "02 0500 00000000",                          // neither live nor free
      "00 0100 01000000 \"a\"  00 0200 05000000 \"ab\"",  // sound first record, cut second
  };
  for (const char* hex : corrupt) {
    SCOPED_TRACE(hex);
    const Bytes bytes = Hex(hex);
    Put(kQueryDataFile, bytes);
    EXPECT_EQ(kFile.GetNextRecordKey(), std::nullopt);
    EXPECT_EQ(kFile.ReadKeyedRecords(), std::nullopt);
    EXPECT_FALSE(kFile.WriteKeyedRecord(1, AsBytes("new")));
    EXPECT_FALSE(kFile.WriteKeyedRecord(5, AsBytes("new")));
    EXPECT_EQ(Get(kQueryDataFile), bytes);
    EXPECT_EQ(Files(), std::vector<std::string>{kQueryDataFile});
  }
}

// The boundaries are the record ends: 7 + 3 = 10, then 10 + 7 = 17 for the empty free record, then
// 17 + 7 + 1 = 25. Every cut between them is corrupt, and a cut at 0 is the empty file.
TEST_F(RecordFileTest, EveryPrefixCutInsideARecordIsCorrupt) {
  const Bytes whole = Hex("00 0100 03000000 \"abc\"  01 0200 00000000  00 0300 01000000 \"d\"");
  const std::size_t boundaries[] = {0, 10, 17, 25};
  for (std::size_t n = 0; n <= whole.size(); ++n) {
    Put(kQueryDataFile, ByteView(whole).first(n));
    bool atBoundary = std::find(std::begin(boundaries), std::end(boundaries), n) != std::end(boundaries);
    EXPECT_EQ(kFile.ReadKeyedRecords().has_value(), atBoundary) << "prefix of " << n;
  }
}

}  // namespace
}  // namespace ostrel
