// The note record's stored form, its reader's acceptance rules, and the note
// message's header buffer and framing, and a forwarded note's fields, pinned
// against hand-written bytes.
#include "protocol/noterecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "golden.h"
#include "protocol/codes.h"

namespace ostrel {
namespace {


// Every field set to something other than its default.
NoteRecord FullRecord() {
  // Each field gets a value that differs from its default, so a field that is skipped or swapped
  // shows up in the byte comparison against kFullRecord.
  NoteRecord r;
  r.Id = 0x1234;
  r.Sender = "pc1";
  // A left of -1 gives the sign-extended bytes ff ff ff ff. The right value 0x01020304 has four
  // distinct bytes, so the expected "04 03 02 01" pins the order as low byte first.
  r.Rect = {-1, 2, 0x01020304, 300};
  r.ClientColor = 0xD3EAED;
  r.FrameColor = 0x63B3BE;
  r.TitleTextColor = 0xFF0000;
  r.DisplayState = NOTE_HIDDEN;
  // Reserved and Priority both go past one byte. Only their low bytes (ab, 02) are expected in the
  // stored form, which shows that the writer cuts them to one byte.
  r.Reserved = 0x1AB;
  r.Priority = 0x102;
  r.Title = "Hi";
  r.StayOnTop = 5;
  r.ShowDate = 0;
  r.ReceivedTo = "a;";
  r.ReceivedBcc = "b";
  r.Flags = 7;
  r.SentTo = "c;";
  r.SentCc = "d";
  r.FailedTo = "All";
  r.FailedCc = "e";
  r.FailedBcc = "f";
  return r;
}

// Eighty bytes in all: a 45-byte head (40 fixed bytes, plus 3 for "pc1" and 2 for "Hi") and a
// 35-byte tail (24 fixed bytes plus 11 bytes of list text). StayOnTop sits at offset 43 and
// Version at offsets 45–46.
const Bytes kFullRecord = Hex(
    "34 12"                    // Id
    "03 00 70 63 31"           // Sender "pc1"
    "ff ff ff ff 02 00 00 00"  // Rect left -1, top 2
    "04 03 02 01 2c 01 00 00"  // right 0x01020304, bottom 300
    "ed ea d3 00"              // ClientColor
    "be b3 63 00"              // FrameColor
    "00 00 ff 00"              // TitleTextColor
    "02 00"                    // DisplayState hidden
    "ab"                       // Reserved, low byte
    "02"                       // Priority, low byte
    "02 00 48 69"              // Title "Hi"
    "01"                       // StayOnTop 5 stored as 1
    "00"                       // ShowDate
    "00 03"                    // Version 0x0300
    "02 00 61 3b"              // ReceivedTo "a;"
    "00 00"                    // ReceivedCc
    "01 00 62"                 // ReceivedBcc "b"
    "07 00 00 00"              // Flags
    "02 00 63 3b"              // SentTo "c;"
    "01 00 64"                 // SentCc "d"
    "00 00"                    // SentBcc
    "03 00 41 6c 6c"           // FailedTo "All"
    "01 00 65"                 // FailedCc "e"
    "01 00 66");               // FailedBcc "f"

// Id 1, no sender, default rectangle and colours, shown, priority 1, title
// "T", on top, with date: the head alone, 41 bytes.
const Bytes kHead = Hex(
    "01 00 00 00"
    "00 00 00 00 00 00 00 00 c8 00 00 00 c8 00 00 00"
    "ed ea d3 00 be b3 63 00 00 00 ff 00"
    "01 00 00 01"
    "01 00 54"
    "01 01");

// Compares every field the stored form carries, including Version. Font and Time are left out
// because the stored form does not hold them.
void ExpectStoredFieldsEqual(const NoteRecord& a, const NoteRecord& b) {
  EXPECT_EQ(a.Id, b.Id);
  EXPECT_EQ(a.Sender, b.Sender);
  EXPECT_EQ(a.Rect, b.Rect);
  EXPECT_EQ(a.ClientColor, b.ClientColor);
  EXPECT_EQ(a.FrameColor, b.FrameColor);
  EXPECT_EQ(a.TitleTextColor, b.TitleTextColor);
  EXPECT_EQ(a.DisplayState, b.DisplayState);
  EXPECT_EQ(a.Reserved, b.Reserved);
  EXPECT_EQ(a.Priority, b.Priority);
  EXPECT_EQ(a.Title, b.Title);
  EXPECT_EQ(a.StayOnTop, b.StayOnTop);
  EXPECT_EQ(a.ShowDate, b.ShowDate);
  EXPECT_EQ(a.Version, b.Version);
  EXPECT_EQ(a.ReceivedTo, b.ReceivedTo);
  EXPECT_EQ(a.ReceivedCc, b.ReceivedCc);
  EXPECT_EQ(a.ReceivedBcc, b.ReceivedBcc);
  EXPECT_EQ(a.Flags, b.Flags);
  EXPECT_EQ(a.SentTo, b.SentTo);
  EXPECT_EQ(a.SentCc, b.SentCc);
  EXPECT_EQ(a.SentBcc, b.SentBcc);
  EXPECT_EQ(a.FailedTo, b.FailedTo);
  EXPECT_EQ(a.FailedCc, b.FailedCc);
  EXPECT_EQ(a.FailedBcc, b.FailedBcc);
}

// The colours also have a worked form: 13888237 is 0xD3EAED and 6534078 is 0x63B3BE. These are the
// same values kFullRecord writes as "ed ea d3 00" and "be b3 63 00". A fresh record also gets a
// Time that is not zero.
TEST(NoteRecord, DefaultsAreTheNewNoteValues) {
  NoteRecord r;
  EXPECT_EQ(r.Id, 0);
  EXPECT_EQ(r.Rect, (NoteRect{0, 0, 200, 200}));
  EXPECT_EQ(r.ClientColor, 13888237u);
  EXPECT_EQ(r.FrameColor, 6534078u);
  EXPECT_EQ(r.TitleTextColor, 0xFF0000u);
  EXPECT_EQ(r.DisplayState, NOTE_SHOWN);
  EXPECT_EQ(r.Title, "OstrelNote");
  EXPECT_EQ(r.StayOnTop, 1u);
  EXPECT_EQ(r.ShowDate, 0u);
  EXPECT_EQ(r.Version, 0x0300);
  EXPECT_EQ(r.Flags, 0u);
  EXPECT_EQ(r.Font.weight, 700);
  EXPECT_EQ(r.Font.faceName, "Times New Roman");
  EXPECT_NE(r.Time, 0);
}

TEST(NoteRecord, WritesTheFullRecordByteForByte) {
  // The writer returns an optional; an empty result means refusal. NoteRecordSize must give the
  // same 80 bytes without writing.
  auto bytes = WriteNoteRecord(FullRecord());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, kFullRecord);
  EXPECT_EQ(NoteRecordSize(FullRecord()), kFullRecord.size());
}

TEST(NoteRecord, ReadsTheFullRecordBack) {
  // Font height and Time are set before reading so the test can show that the reader leaves them
  // alone.
  NoteRecord r;
  r.Font.height = -20;
  r.Time = 12345;
  std::size_t pos = 0;
  ASSERT_TRUE(ReadNoteRecord(kFullRecord, r, pos));
  EXPECT_EQ(pos, kFullRecord.size());
  NoteRecord want = FullRecord();
  want.Reserved = 0xAB;  // only low bytes and 0/1 switches are stored
  want.Priority = 2;
  want.StayOnTop = 1;
  ExpectStoredFieldsEqual(r, want);
  EXPECT_EQ(r.Font.height, -20);  // memory-only fields are the reader's own
  EXPECT_EQ(r.Time, 12345);
}

TEST(NoteRecord, EmptySenderAndTitleMakeTheSmallestRecord) {
  // The default sender is empty, so clearing the title leaves only the fixed bytes: 40 in the head
  // plus 24 in the tail, giving 64.
  NoteRecord r;
  r.Title.clear();
  auto bytes = WriteNoteRecord(r);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 64u);
}

TEST(NoteRecord, WriterRefusesARecordPast65535Bytes) {
  NoteRecord r;
  // A title of 65471 bytes plus the 64 fixed bytes makes exactly 65535, which the writer still
  // accepts.
  r.Title = std::string(65535 - 64, 'x');
  auto fits = WriteNoteRecord(r);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), 65535u);
  r.SentTo = "y";  // one byte more
  EXPECT_FALSE(WriteNoteRecord(r));
  // Eleven long strings, each legal on its own, whose sum passes 65535.
  NoteRecord big;
  // Four strings of 20000 bytes are each below the limit, but together they make an 80064-byte
  // record. This shows the limit is checked on the total, not field by field.
  for (std::string* s : {&big.Sender, &big.Title, &big.ReceivedTo, &big.FailedBcc}) *s = std::string(20000, 'z');
  EXPECT_FALSE(WriteNoteRecord(big));
}

TEST(NoteRecord, ReaderTable) {
  struct Case {
    const char* name;
    Bytes data;
    bool accepted;
    std::size_t endPosition;
  };
  // The version bytes and three empty received lists make 8 bytes. A full empty tail adds 4 bytes
  // of Flags and six empty lists of 2 bytes each, so it is 24 bytes.
  const Bytes tailToCc = Hex("00 03 00 00 00 00 00 00");  // version, three empty received lists
  // A single byte after the head is too short to start a tail and is left unread, so pos stays at
  // 41. A tail is accepted only when it is whole, giving an end of 41 + 24 = 65. A refused read
  // leaves pos at its start of 0.
  const std::vector<Case> cases = {
      {"head only", kHead, true, 41},
      {"head plus one byte", Cat({kHead, Hex("ff")}), true, 41},
      {"tail cut before Flags", Cat({kHead, tailToCc}), false, 0},
      {"tail cut inside Flags", Cat({kHead, tailToCc, Hex("07 00")}), false, 0},
      {"tail cut before the last failed list", Cat({kHead, tailToCc, Hex("00 00 00 00"), Hex("00 00 00 00 00 00 00 00 00 00")}), false, 0},
      {"whole tail, then trailing bytes",
       Cat({kHead, tailToCc, Hex("00 00 00 00"), Hex("00 00 00 00 00 00 00 00 00 00 00 00"), Hex("de ad")}), true, 41 + 24},
      {"ends inside Title", Bytes(kHead.begin(), kHead.begin() + 38), false, 0},
      {"ends after Title", Bytes(kHead.begin(), kHead.begin() + 39), false, 0},
      {"ends before ShowDate", Bytes(kHead.begin(), kHead.begin() + 40), false, 0},
      {"empty", {}, false, 0},
  };
  // Cases where the read is accepted also check the decoded values. In the head-only cases,
  // Version 0x0300 and Flags 0 come from the reader's defaults rather than from the data.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoteRecord r;
    std::size_t pos = 0;
    EXPECT_EQ(ReadNoteRecord(c.data, r, pos), c.accepted);
    EXPECT_EQ(pos, c.endPosition);
    if (!c.accepted) continue;
    EXPECT_EQ(r.Id, 1);
    EXPECT_EQ(r.Title, "T");
    EXPECT_EQ(r.Priority, 1u);
    EXPECT_EQ(r.ShowDate, 1u);
    EXPECT_EQ(r.Version, 0x0300);
    EXPECT_EQ(r.Flags, 0u);
  }
}

TEST(NoteRecord, HeadOnlyRecordClearsWhateverTailTheRecordHeld) {
  // The record starts with every tail field set and a different version. After a head-only read,
  // each of them must be back at its default.
  NoteRecord r = FullRecord();
  r.Version = 0x0200;
  std::size_t pos = 0;
  ASSERT_TRUE(ReadNoteRecord(kHead, r, pos));
  EXPECT_EQ(r.Version, 0x0300);
  EXPECT_EQ(r.Flags, 0u);
  for (const std::string* s : {&r.ReceivedTo, &r.ReceivedBcc, &r.SentTo, &r.SentCc, &r.FailedTo, &r.FailedCc,
                               &r.FailedBcc})
    EXPECT_TRUE(s->empty());
}

// Every cut of a whole record: the head alone and the head plus one byte are
// records without a tail; every other cut is refused.
TEST(NoteRecord, EveryPrefixIsAcceptedOnlyAsHeadOrWhole) {
  // Forty fixed head bytes plus the two string lengths give 45. The cuts accepted are 45, 46 and
  // the whole 80. Every other length, from 0 up, is refused.
  const std::size_t head = 40 + 3 + 2;  // Sender "pc1", Title "Hi"
  for (std::size_t n = 0; n <= kFullRecord.size(); ++n) {
    SCOPED_TRACE(n);
    NoteRecord r;
    std::size_t pos = 0;
    bool want = n == head || n == head + 1 || n == kFullRecord.size();
    EXPECT_EQ(ReadNoteRecord(ByteView(kFullRecord).first(n), r, pos), want);
  }
}

TEST(NoteRecord, StoredSwitchByteAndOtherVersionReadAsStored) {
  Bytes data = kFullRecord;
  // The reader stores the switch byte as it is, so 5 comes back as 5. The writer, by contrast,
  // stores a StayOnTop of 5 as 1.
  data[43] = 5;     // StayOnTop
  data[45] = 0x00;  // Version 0x0200, low byte first
  data[46] = 0x02;
  NoteRecord r;
  std::size_t pos = 0;
  ASSERT_TRUE(ReadNoteRecord(data, r, pos));
  EXPECT_EQ(r.StayOnTop, 5u);
  EXPECT_EQ(r.Version, 0x0200);
}

TEST(NoteRecord, ReadsFromAPositionAndRefusesAPositionPastTheEnd) {
  // The three leading bytes are skipped by starting pos at 3, so the record ends at 3 + 41 = 44.
  Bytes data = Cat({Hex("aa bb cc"), kHead});
  NoteRecord r;
  std::size_t pos = 3;
  ASSERT_TRUE(ReadNoteRecord(data, r, pos));
  EXPECT_EQ(pos, 3 + kHead.size());
  // A start past the end is refused, and pos is left unchanged.
  pos = data.size() + 1;
  EXPECT_FALSE(ReadNoteRecord(data, r, pos));
  EXPECT_EQ(pos, data.size() + 1);
}

TEST(NoteHeader, WritesVersionHighByteFirstThenCountedTextsAndReservedWords) {
  // The To list "x;y;" is followed by two empty lists and the two reserved words 1 and 2. The
  // reserved words are written as four-byte values, low byte first.
  NoteRecipients rcpt{"x;y;", "", "", 1, 2};
  auto header = WriteNoteHeader("pc1", rcpt);
  ASSERT_TRUE(header);
  EXPECT_EQ(*header, Hex("03 00"
                         "03 00 70 63 31"
                         "04 00 78 3b 79 3b"
                         "00 00 00 00"
                         "01 00 00 00 02 00 00 00"));
}

TEST(NoteHeader, ReadAndForwardedWithTheVersionLowByteFirst) {
  // The header's fixed parts take 18 bytes: 2 for the version, three 2-byte list lengths, and 8
  // reserved bytes, plus the sender's 2-byte count.
  Bytes leg1 = Hex("03 00 05 00 \"alice\" 03 00 \"bob\" 01 00 \"d\" 00 00 01 00 00 00 02 00 00 00");
  auto header = ReadNoteHeader(leg1);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->sender, "alice");
  EXPECT_EQ(header->recipients.Cc, "d");
  EXPECT_EQ(header->recipients.Reserved2, 2u);
  // The forwarded copy keeps every byte except the version, whose two bytes come out in the other
  // order.
  EXPECT_EQ(WriteForwardedNoteHeader(*header),
            Hex("00 03 05 00 \"alice\" 03 00 \"bob\" 01 00 \"d\" 00 00 01 00 00 00 02 00 00 00"));
  // Every proper prefix of a full version-0x0300 header is refused.
  for (std::size_t n = 0; n < leg1.size(); ++n) EXPECT_FALSE(ReadNoteHeader(ByteView(leg1).first(n))) << n;
  // Below 0x0300 the header ends after the To list, and is forwarded so.
  auto old = ReadNoteHeader(Hex("02 00 01 00 \"a\" 01 00 \"b\""));
  ASSERT_TRUE(old);
  EXPECT_EQ(WriteForwardedNoteHeader(*old), Hex("00 02 01 00 \"a\" 01 00 \"b\""));
}

TEST(NoteHeader, RefusesAHeaderPast65535Bytes) {
  NoteRecipients rcpt;
  // An empty sender plus the 18 fixed bytes and a To list of 65517 bytes gives exactly 65535. One
  // sender byte more gives 65536, which is refused.
  rcpt.To = std::string(65535 - 18, 'n');
  auto fits = WriteNoteHeader("", rcpt);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), 65535u);
  EXPECT_FALSE(WriteNoteHeader("a", rcpt));
}

TEST(NoteMessage, FramesTheThreeBuffersBetweenLengthsAndTrailingZero) {
  // This is the smallest version-0x0300 header, 18 bytes long.
  const Bytes header = Hex("03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  auto msg = BuildNoteMessage(MESSAGE, 7, header, AsBytes("CC"), AsBytes("DDD"));
  ASSERT_TRUE(msg);
  // The message code takes two bytes, followed by the id 7 and the three buffer lengths (0x12 =
  // 18, 2 and 3) as four-byte little-endian words. Then come the buffers and four zero bytes: 18 +
  // 18 + 2 + 3 + 4 = 45 bytes.
  EXPECT_EQ(*msg, Cat({Hex("05 10"
                           "07 00 00 00"
                           "12 00 00 00"
                           "02 00 00 00"
                           "03 00 00 00"),
                       header, Hex("43 43 44 44 44 00 00 00 00")}));
  // The head alone carries the lengths 2 and 3 without the buffers they announce. Its size is the
  // same 18-byte prefix plus the header.
  auto head = WriteNoteMessageHead(API_MESSAGE, 0, header, 2, 3);
  ASSERT_TRUE(head);
  EXPECT_EQ(Bytes(head->begin(), head->begin() + 6), Hex("21 10 00 00 00 00"));
  EXPECT_EQ(head->size(), 18u + header.size());
}

TEST(NoteMessage, RefusesOversizedHeaderOrControlBuffer) {
  // A 65536-byte buffer is one byte past a 16-bit count. The small body "x" is accepted; only the
  // header and control buffers are limited here.
  const Bytes big(65536, 0);
  const Bytes header = Hex("03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_FALSE(BuildNoteMessage(MESSAGE, 0, big, {}, AsBytes("x")));
  EXPECT_FALSE(BuildNoteMessage(MESSAGE, 0, header, big, AsBytes("x")));
  EXPECT_FALSE(WriteNoteMessageHead(MESSAGE, 0, big, 0, 1));
}

TEST(ForwardedNote, FieldsLowByteFirstAndBuffersExactlyAsAnnounced) {
  // Four little-endian 32-bit words: the id 0x12a, then the buffer lengths 2, 1 and 3.
  const Bytes fields = Hex("2a 01 00 00  02 00 00 00  01 00 00 00  03 00 00 00");
  const ForwardedNoteFields f = ReadForwardedNoteFields(fields.data());
  EXPECT_EQ(f.id, 0x12au);
  EXPECT_EQ(f.BuffersSize(), 6u);
  // Whole accepts only an exact size. Five bytes is one short and seven is one over, so both are
  // refused. The six accepted bytes split 2/1/3 into "HH", "C" and "DDD".
  EXPECT_FALSE(ForwardedNote::Whole(f, Hex("48 48 43 44 44")));
  EXPECT_FALSE(ForwardedNote::Whole(f, Hex("48 48 43 44 44 44 00")));
  std::optional<ForwardedNote> note = ForwardedNote::Whole(f, Hex("48 48 43 44 44 44"));
  ASSERT_TRUE(note);
  EXPECT_EQ(note->id(), 0x12au);
  EXPECT_EQ(AsString(note->header()), "HH");
  EXPECT_EQ(AsString(note->control()), "C");
  EXPECT_EQ(AsString(note->body()), "DDD");
  // Three lengths near 4 GiB do not wrap to a small sum.
  const Bytes huge = Hex("00 00 00 00  ff ff ff ff  ff ff ff ff  ff ff ff ff");
  // The sum is taken in 64 bits, so three lengths of 0xFFFFFFFF give 12884901885 rather than a
  // wrapped 32-bit value.
  EXPECT_EQ(ReadForwardedNoteFields(huge.data()).BuffersSize(), 3 * std::uint64_t{0xFFFFFFFF});
}

}  // namespace
}  // namespace ostrel
