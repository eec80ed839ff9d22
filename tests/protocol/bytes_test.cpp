/*
 * Pins the little-endian byte helpers, ByteWriter and ByteReader against exact bytes. The writer
 * chains field calls, prefixes counted strings with a 16- or 32-bit length, can take a size limit,
 * and patches earlier fields by offset; once it fails it writes nothing more. The reader checks
 * every read against what is left; a failed read consumes nothing and leaves the reader failed,
 * with nothing remaining. The fixtures' Hex parser is tested last.
 */
#include "protocol/bytes.h"

#include <gtest/gtest.h>

#include "golden.h"
#include "protocol/codes.h"

namespace ostrel {
namespace {

TEST(Bytes, TwoAndFourByteValuesAreLittleEndian) {
  // The double spaces only group the fields; Hex ignores any whitespace.
  const Bytes wire = Hex("34 12  78 56 34 12  FF FF FF FF");
  EXPECT_EQ(LoadU16(&wire[0]), 0x1234u);
  EXPECT_EQ(LoadU32(&wire[2]), 0x12345678u);
  EXPECT_EQ(LoadU32(&wire[6]), 0xFFFFFFFFu);
  Bytes out(6);
  StoreU16(&out[0], 0xBEEF);
  StoreU32(&out[2], 0xFEDCBA98);
  EXPECT_EQ(out, Hex("EF BE  98 BA DC FE"));
}

TEST(ByteWriter, WritesLittleEndianPackedFields) {
  ByteWriter w;
  // u16be puts the high byte first (03 00); str32 gives "c" a four-byte count; 1.0f is 0x3F800000,
  // written as 00 00 80 3F.
  w.u8(0x7f).u16(0x1018).u16be(0x0300).u32(0x11223344).str16("ab").str32("c").f32(1.0f);
  const Bytes expected = {0x7f, 0x18, 0x10, 0x03, 0x00, 0x44, 0x33, 0x22, 0x11, 0x02, 0x00, 'a',
                          'b',  0x01, 0x00, 0x00, 0x00, 'c',  0x00, 0x00, 0x80, 0x3f};
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.bytes(), expected);
}

TEST(ByteWriter, RefusesWhatDoesNotFitAndStaysFailed) {
  ByteWriter tooLong;
  // 0x10000 bytes is one more than a 16-bit count holds, so nothing at all is written and the size
  // stays 0.
  tooLong.str16(std::string(0x10000, 'x'));
  EXPECT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.size(), 0u);

  ByteWriter exact;
  exact.str16(std::string(0xFFFF, 'x'));
  EXPECT_TRUE(exact.ok());
  // Two count bytes plus 0xFFFF text bytes make 0x10001.
  EXPECT_EQ(exact.size(), 0x10001u);

  // A limit of 5: after the u32 the size is 4, and a u16 would bring it to 6.
  ByteWriter bounded(5);
  bounded.u32(1).u16(2).u8(3);  // the u16 passes the limit; the u8 after it is not written either
  EXPECT_FALSE(bounded.ok());
  EXPECT_EQ(bounded.size(), 4u);
}

TEST(ByteWriter, PatchesLengthsWrittenEarlier) {
  ByteWriter w;
  w.u16(0).u32(0).raw(std::string_view("xyz"));
  // The u16 lies at offset 0, the u32 at 2 and the raw text from 6.
  w.patchU16(0, 3);
  w.patchU32(2, 0xA0B0C0D0);
  EXPECT_EQ(w.bytes(), (Bytes{0x03, 0x00, 0xD0, 0xC0, 0xB0, 0xA0, 'x', 'y', 'z'}));
  w.patchU32(7, 1);  // would run past the end
  EXPECT_FALSE(w.ok());
}

TEST(ByteReader, ReadsWhatTheWriterWrote) {
  const Bytes in = {0x7f, 0x18, 0x10, 0x03, 0x00, 0x44, 0x33, 0x22, 0x11, 0x02, 0x00, 'a', 'b'};
  ByteReader r(in);
  EXPECT_EQ(r.u8(), 0x7f);
  // The bytes 18 10 read as 0x1018, which must equal GETVERSION.
  EXPECT_EQ(r.u16(), GETVERSION);
  EXPECT_EQ(r.u16be(), 0x0300);
  EXPECT_EQ(r.u32(), 0x11223344u);
  EXPECT_EQ(r.str16(), "ab");
  EXPECT_TRUE(r.atEnd());
}

TEST(ByteReader, EveryPrefixFailsWithoutReadingPastIt) {
  // A str16 "hello" (2+5 bytes), a u32 (4) and a str32 "hi" (4+2) make 17 bytes.
  const Bytes record = {0x05, 0x00, 'h', 'e', 'l', 'l', 'o', 0x01, 0x02, 0x03, 0x04, 0x02, 0x00, 0x00, 0x00, 'h', 'i'};
  for (std::size_t n = 0; n < record.size(); ++n) {
    // A copy of exactly n bytes, so that AddressSanitizer sees any over-read.
    Bytes prefix(record.begin(), record.begin() + n);
    ByteReader r(prefix);
    r.str16();
    r.u32();
    // The 100 is the most bytes a str32 may announce.
    r.str32(100);
    EXPECT_FALSE(r.ok()) << "prefix of " << n;
    EXPECT_EQ(r.remaining(), 0u);
  }
  ByteReader whole(record);
  EXPECT_EQ(whole.str16(), "hello");
  EXPECT_EQ(whole.u32(), 0x04030201u);
  EXPECT_EQ(whole.str32(100), "hi");
  EXPECT_TRUE(whole.atEnd());
}

TEST(ByteReader, CountedStringIsReadWholeOrNotAtAll) {
  struct Case {
    const char* hex;
    std::size_t length;  // how much of the bytes the reader is given
    bool ok;
    const char* text;
    std::size_t position;
  } cases[] = {
      {"03 00 61 62 63", 5, true, "abc", 5},
      {"03 00 61 62 63", 4, false, "", 0},  // the count runs past the end
      {"03 00 61 62 63", 1, false, "", 0},  // fewer than 2 bytes left
      {"03 00 61 62 63", 0, false, "", 0},
      {"00 00", 2, true, "", 2},
  };
  for (const Case& c : cases) {
    Bytes bytes = Hex(c.hex);
    ByteReader r(ByteView(bytes).first(c.length));
    EXPECT_EQ(r.str16(), c.text) << c.hex << " / " << c.length;
    EXPECT_EQ(r.ok(), c.ok) << c.hex << " / " << c.length;
    // A refused string leaves the position where it was: not even its count is consumed.
    EXPECT_EQ(r.position(), c.position) << c.hex << " / " << c.length;
  }
}

TEST(ByteWriter, EmptyCountedStringIsTwoZeroBytes) {
  ByteWriter w;
  w.str16("");
  EXPECT_EQ(w.bytes(), Hex("00 00"));
}

TEST(ByteReader, RefusesAnnouncedLengthsAboveTheCapBeforeCopying) {
  // The count 0x7FFFFFFF is above the cap of 1024, so it is refused from the count alone, with no
  // copy tried.
  const Bytes huge = {0xFF, 0xFF, 0xFF, 0x7F, 'x'};
  ByteReader r(huge);
  EXPECT_EQ(r.str32(1024), "");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.u8(), 0);  // stays failed
}

// The fixtures' own reader: a typo in a golden string must fail the test
// that uses it, never drop or shift a byte.
TEST(GoldenHex, ReadsBytesAndQuotedTextAndRefusesEverythingElse) {
  EXPECT_EQ(Hex("05 10 07"), (Bytes{0x05, 0x10, 0x07}));
  // Digits may be either case, any whitespace separates, and quoted text is taken as its raw
  // bytes.
  EXPECT_EQ(Hex("0a0B \n\t \"hi\""), (Bytes{0x0a, 0x0b, 'h', 'i'}));
  // A lone digit, a pair split by a space, a comma, a non-hex character, an unclosed quote and a
  // single digit before a quote all throw.
  for (const char* bad : {"05 1", "0 5", "05,10", "05 x1", "05 \"open", "5\"a\"", "05 10 0g"})
    EXPECT_THROW(Hex(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace ostrel
