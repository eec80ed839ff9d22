// The note record's stored form, its bounded reader, the note message's
// header buffer and framing, and a forwarded note's fields; see noterecord.h.
#include "protocol/noterecord.h"

namespace ostrel {
namespace {

// Fields 13 to 23: everything after ShowDate.
void WriteTail(ByteWriter& w, const NoteRecord& r) {
  // Written in the order ReadTail reads it. Version comes first, so a reader can tell from the two
  // bytes after ShowDate whether a tail follows.
  w.u16(r.Version);
  w.str16(r.ReceivedTo).str16(r.ReceivedCc).str16(r.ReceivedBcc);
  w.u32(r.Flags);
  w.str16(r.SentTo).str16(r.SentCc).str16(r.SentBcc);
  w.str16(r.FailedTo).str16(r.FailedCc).str16(r.FailedBcc);
}

void ReadHead(ByteReader& in, NoteRecord& r) {
  r.Id = in.u16();
  r.Sender = in.str16();
  // Each corner is stored as its u32 bit pattern and cast back, so negative coordinates survive:
  // -5 is stored as 0xFFFFFFFB and reads back as -5.
  r.Rect.left = static_cast<std::int32_t>(in.u32());
  r.Rect.top = static_cast<std::int32_t>(in.u32());
  r.Rect.right = static_cast<std::int32_t>(in.u32());
  r.Rect.bottom = static_cast<std::int32_t>(in.u32());
  r.ClientColor = in.u32();
  r.FrameColor = in.u32();
  r.TitleTextColor = in.u32();
  r.DisplayState = in.u16();
  r.Reserved = in.u8();
  r.Priority = in.u8();
  r.Title = in.str16();
  // StayOnTop and ShowDate come back as the stored byte itself. The writer only ever stores 1 or
  // 0.
  r.StayOnTop = in.u8();
  r.ShowDate = in.u8();
}

void ReadTail(ByteReader& in, NoteRecord& r) {
  r.Version = in.u16();
  r.ReceivedTo = in.str16();
  r.ReceivedCc = in.str16();
  r.ReceivedBcc = in.str16();
  r.Flags = in.u32();
  r.SentTo = in.str16();
  r.SentCc = in.str16();
  r.SentBcc = in.str16();
  r.FailedTo = in.str16();
  r.FailedCc = in.str16();
  r.FailedBcc = in.str16();
}

// A record stored before the tail existed reads as one with an empty tail.
void SetEmptyTail(NoteRecord& r) {
  // The version a record without a tail is taken to have.
  r.Version = NOTE_VERSION;
  r.ReceivedTo.clear();
  r.ReceivedCc.clear();
  r.ReceivedBcc.clear();
  r.Flags = 0;
  r.SentTo.clear();
  r.SentCc.clear();
  r.SentBcc.clear();
  r.FailedTo.clear();
  r.FailedCc.clear();
  r.FailedBcc.clear();
}

}  // namespace

std::uint64_t NoteRecordSize(const NoteRecord& r) {
  // The 64 fixed bytes cover every number and the eleven u16 length words. Only the text bytes are
  // added. For example, Sender "pc", Title "OstrelNote" and an empty tail give 64 + 2 + 10 = 76.
  std::uint64_t size = NOTE_RECORD_FIXED_SIZE;
  for (const std::string* s : {&r.Sender, &r.Title, &r.ReceivedTo, &r.ReceivedCc, &r.ReceivedBcc, &r.SentTo,
                               &r.SentCc, &r.SentBcc, &r.FailedTo, &r.FailedCc, &r.FailedBcc})
    size += s->size();
  return size;
}

std::optional<Bytes> WriteNoteRecord(const NoteRecord& r) {
  // An oversized record is refused before anything is written.
  if (NoteRecordSize(r) > NOTE_RECORD_MAX_SIZE) return std::nullopt;
  ByteWriter w(NOTE_RECORD_MAX_SIZE);
  w.u16(r.Id).str16(r.Sender);
  w.u32(static_cast<std::uint32_t>(r.Rect.left)).u32(static_cast<std::uint32_t>(r.Rect.top));
  w.u32(static_cast<std::uint32_t>(r.Rect.right)).u32(static_cast<std::uint32_t>(r.Rect.bottom));
  w.u32(r.ClientColor).u32(r.FrameColor).u32(r.TitleTextColor);
  w.u16(r.DisplayState);
  // Only the low byte travels, so a Priority of 0x102 is written as 02 and reads back as 2.
  w.u8(static_cast<std::uint8_t>(r.Reserved)).u8(static_cast<std::uint8_t>(r.Priority));
  w.str16(r.Title);
  w.u8(r.StayOnTop ? 1 : 0).u8(r.ShowDate ? 1 : 0);
  WriteTail(w, r);
  if (!w.ok()) return std::nullopt;
  return w.take();
}

bool ReadNoteRecord(ByteView data, NoteRecord& record, std::size_t& position) {
  // A position past the end is refused outright. A position exactly at the end gives an empty
  // reader, and the head then fails.
  if (position > data.size()) return false;
  ByteReader in(data.subspan(position));
  ReadHead(in, record);
  // A head cut short leaves the reader failed, so the record is rejected and position stays where
  // it was.
  if (!in.ok()) return false;
  // Zero or one byte left means no tail. A single stray byte is not consumed, and position moves
  // past the head only.
  if (in.remaining() < 2) SetEmptyTail(record);
  else ReadTail(in, record);
  if (!in.ok()) return false;
  // Position moves only on success, and only by the bytes actually read.
  position += in.position();
  return true;
}

namespace {

// The fields after the version, as far as the version has them.
void PutHeaderFields(ByteWriter& w, std::uint16_t version, std::string_view sender, const NoteRecipients& rcpt) {
  // Shared by WriteNoteHeader and WriteForwardedNoteHeader so both lay out the fields alike. Below
  // version 0x0300 only the sender and To are written.
  w.str16(sender).str16(rcpt.To);
  if (version >= NOTE_VERSION) w.str16(rcpt.Cc).str16(rcpt.Bcc).u32(rcpt.Reserved1).u32(rcpt.Reserved2);
}

}  // namespace

std::optional<Bytes> WriteNoteHeader(std::string_view sender, const NoteRecipients& rcpt) {
  ByteWriter w(NOTE_HEADER_MAX_SIZE);
  // High byte first here. The forwarded form writes the version low byte first.
  w.u16be(NOTE_VERSION);
  PutHeaderFields(w, NOTE_VERSION, sender, rcpt);
  if (!w.ok()) return std::nullopt;
  return w.take();
}

namespace {

// The fields after the version; a console stops after the Cc list.
std::optional<NoteHeader> ReadHeaderFields(ByteReader& r, std::uint16_t version, bool whole) {
  NoteHeader header;
  header.version = version;
  header.sender = r.str16();
  header.recipients.To = r.str16();
  if (header.version >= NOTE_VERSION) {
    header.recipients.Cc = r.str16();
    // A console reads only up to Cc, so a forwarded header that ends there still parses.
    if (whole) {
      header.recipients.Bcc = r.str16();
      header.recipients.Reserved1 = r.u32();
      header.recipients.Reserved2 = r.u32();
    }
  }
  // Checked once after every read. A read that ran past the end, including a missing version word,
  // yields none.
  if (!r.ok()) return std::nullopt;
  return header;
}

}  // namespace

std::optional<NoteHeader> ReadNoteHeader(ByteView bytes) {
  ByteReader r(bytes);
  std::uint16_t version = r.u16be();
  return ReadHeaderFields(r, version, true);
}

std::optional<NoteHeader> ReadForwardedNoteHeader(ByteView bytes) {
  ByteReader r(bytes);
  std::uint16_t version = r.u16();
  return ReadHeaderFields(r, version, false);
}

Bytes WriteForwardedNoteHeader(const NoteHeader& header) {
  ByteWriter w;
  w.u16(header.version);
  PutHeaderFields(w, header.version, header.sender, header.recipients);
  return w.take();
}

ForwardedNoteFields ReadForwardedNoteFields(const std::uint8_t* fields) {
  // The caller must supply at least kSize bytes. The four words sit at offsets 0, 4, 8 and 12.
  return {.id = LoadU32(fields),
          .header = LoadU32(fields + 4),
          .control = LoadU32(fields + 8),
          .body = LoadU32(fields + 12)};
}

std::optional<ForwardedNote> ForwardedNote::Whole(const ForwardedNoteFields& fields, Bytes buffers) {
  // The comparison is made in 64 bits. For example, H' 10, C 70 and D 0 need exactly 80 bytes;
  // only then do header(), control() and body() stay inside the buffer.
  if (buffers.size() != fields.BuffersSize()) return std::nullopt;
  return ForwardedNote(fields, std::move(buffers));
}

std::optional<Bytes> WriteNoteMessageHead(std::uint16_t code, std::uint32_t messageId, ByteView header,
                                          std::uint32_t controlLength, std::uint32_t dataLength) {
  // H travels as a u32, but the header itself is capped at 65535 bytes.
  if (header.size() > NOTE_HEADER_MAX_SIZE) return std::nullopt;
  ByteWriter w;
  w.u16(code).u32(messageId);
  // 2 + 4 + 3×4 = 18 bytes, which is NOTE_MESSAGE_HEAD_SIZE.
  w.u32(static_cast<std::uint32_t>(header.size())).u32(controlLength).u32(dataLength);
  w.raw(header);
  return w.take();
}

std::optional<Bytes> BuildNoteMessage(std::uint16_t code, std::uint32_t messageId, ByteView header,
                                      ByteView control, ByteView data) {
  // These limits keep the u32 casts below from cutting off any length.
  if (control.size() > NOTE_RECORD_MAX_SIZE || data.size() > 0xFFFFFFFFull) return std::nullopt;
  auto head = WriteNoteMessageHead(code, messageId, header, static_cast<std::uint32_t>(control.size()),
                                   static_cast<std::uint32_t>(data.size()));
  if (!head) return std::nullopt;
  ByteWriter w;
  // The whole message is 18 + H + C + D + 4 bytes; the last 4 are the trailing zero word.
  w.raw(*head).raw(control).raw(data).u32(0);
  return w.take();
}

}  // namespace ostrel
