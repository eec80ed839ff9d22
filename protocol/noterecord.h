// The note record and the note message: everything kept about one note but
// its body (NoteRecord, the content of a note's stream "C" and the control
// buffer of every note message), the recipient block of a note's next send
// (NoteRecipients), and the first leg of a note's road to the server
// (MESSAGE from a console, API_MESSAGE from Driftcard): the header buffer and
// the framing around the three buffers. Also the last leg as a console takes
// it in (ForwardedNote).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/bytes.h"

namespace ostrel {

inline constexpr std::uint16_t NOTE_VERSION = 0x0300;

// DisplayState values.
inline constexpr std::uint16_t NOTE_SHOWN = 1;
inline constexpr std::uint16_t NOTE_HIDDEN = 2;

// Flags bits.
inline constexpr std::uint32_t NOTE_READONLY = 1;
inline constexpr std::uint32_t NOTE_RECEIVED = 2;
inline constexpr std::uint32_t NOTE_SENT = 4;

// Colours are 0x00BBGGRR. These are the fall-backs of the profile values that
// a new note takes its colours from.
inline constexpr std::uint32_t DEFAULT_CLIENT_COLOR = 13888237;  // 0xD3EAED
inline constexpr std::uint32_t DEFAULT_FRAME_COLOR = 6534078;    // 0x63B3BE
inline constexpr std::uint32_t DEFAULT_TITLE_TEXT_COLOR = 0xFF0000;

// A whole stored record is 64 bytes plus its eleven strings; the head alone
// (up to ShowDate) is 40 bytes plus Sender and Title.
inline constexpr std::size_t NOTE_RECORD_FIXED_SIZE = 64;
inline constexpr std::size_t NOTE_RECORD_MAX_SIZE = 0xFFFF;
// The header buffer is 18 bytes plus its four strings, at most 65535.
inline constexpr std::size_t NOTE_HEADER_FIXED_SIZE = 18;
inline constexpr std::size_t NOTE_HEADER_MAX_SIZE = 0xFFFF;
// The longest note body a relay or a console takes in unless told otherwise.
inline constexpr std::uint64_t NOTE_BODY_DEFAULT_MAX_SIZE = std::uint64_t{64} << 20;
// Code, message ID, H, C, D in front of the buffers; a u32 0 after them.
inline constexpr std::size_t NOTE_MESSAGE_HEAD_SIZE = 18;
inline constexpr std::size_t NOTE_MESSAGE_TRAILER_SIZE = 4;

struct NoteRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 200;
  std::int32_t bottom = 200;
  bool operator==(const NoteRect&) const = default;
};

// The caption font as a logical font description. Kept in memory only. The
// height of 10 points depends on the screen; -13 is 10 points at 96 pixels
// per inch, and the console sets it from the real screen.
struct NoteFont {
  std::int32_t height = -13;
  std::int32_t width = 6;
  std::int32_t escapement = 0;
  std::int32_t orientation = 0;
  std::int32_t weight = 700;
  std::uint8_t italic = 0;
  std::uint8_t underline = 0;
  std::uint8_t strikeOut = 0;
  std::uint8_t charSet = 0;
  std::uint8_t outPrecision = 0;
  std::uint8_t clipPrecision = 0;
  std::uint8_t quality = 0;
  std::uint8_t pitchAndFamily = 0;
  std::string faceName = "Times New Roman";  // at most 31 bytes
  bool operator==(const NoteFont&) const = default;
};

// The fields in the order of the stored form, with the memory-only Font and
// Time where they stand in memory. The colours start at their constant
// defaults; the code that creates a new note applies the profile's colours.
struct NoteRecord {
  std::uint16_t Id = 0;
  std::string Sender;
  NoteRect Rect;
  std::uint32_t ClientColor = DEFAULT_CLIENT_COLOR;
  std::uint32_t FrameColor = DEFAULT_FRAME_COLOR;
  std::uint32_t TitleTextColor = DEFAULT_TITLE_TEXT_COLOR;
  NoteFont Font;
  std::uint16_t DisplayState = NOTE_SHOWN;
  std::uint32_t Reserved = 0;  // only the low byte is stored
  std::uint32_t Priority = 0;  // 0 low, 1 normal, 2 high; only the low byte is stored
  std::string Title = "OstrelNote";
  std::uint32_t StayOnTop = 1;  // stored as 1 or 0; read back as the stored byte
  std::uint32_t ShowDate = 0;   // likewise
  std::time_t Time = std::time(nullptr);  // when the note's window was made; memory only
  std::uint16_t Version = NOTE_VERSION;
  std::string ReceivedTo, ReceivedCc, ReceivedBcc;
  std::uint32_t Flags = 0;
  std::string SentTo, SentCc, SentBcc;
  std::string FailedTo, FailedCc, FailedBcc;
};

// What a note window's next send goes to. The console never fills Bcc; the
// two reserved words end the message header.
struct NoteRecipients {
  std::string To;
  std::string Cc;
  std::string Bcc;
  std::uint32_t Reserved1 = 0;
  std::uint32_t Reserved2 = 0;
};

// The length of the record's stored form (64-bit, so that no sum wraps).
std::uint64_t NoteRecordSize(const NoteRecord& record);

// The stored form, always with the tail; none when it would pass 65535 bytes.
std::optional<Bytes> WriteNoteRecord(const NoteRecord& record);

// Parses one stored record from data at position. Every field is read only
// when it fits; a record that stops within the head, or within a tail that
// has begun, is rejected. Fewer than two bytes after ShowDate mean no tail:
// Version becomes 0x0300 and the tail empty. Bytes after the last field are
// left alone. On success fills every stored field (Font and Time keep their
// values), moves position past the last field read and returns true; on
// failure returns false with position unchanged and the record unspecified.
bool ReadNoteRecord(ByteView data, NoteRecord& record, std::size_t& position);

// The header buffer of a note message: version 03 00 (high byte first), the
// counted sender (the caller passes this machine's name in lower case), the
// counted To, Cc and Bcc lists and the two reserved words. None when it would
// pass 65535 bytes.
std::optional<Bytes> WriteNoteHeader(std::string_view sender, const NoteRecipients& recipients);

// The header buffer as the relay reads it from any sender: the version (high
// byte first), the counted sender and To list and, from version 0x0300 on,
// the Cc and Bcc lists and the two reserved words (older senders send
// neither). None when a field would reach past the end.
struct NoteHeader {
  std::uint16_t version = NOTE_VERSION;
  std::string sender;
  NoteRecipients recipients;
};
std::optional<NoteHeader> ReadNoteHeader(ByteView header);
// The header as a console reads it from a forwarded note: the version low
// byte first, the sender, the To list and, from version 0x0300 on, the Cc
// list; what follows the Cc list is not read. None when one of those fields
// would reach past the end.
std::optional<NoteHeader> ReadForwardedNoteHeader(ByteView header);

// The header as the relay forwards it to a console: the fields it read, in
// the same order, but the version low byte first. Never longer than the
// header it was read from.
Bytes WriteForwardedNoteHeader(const NoteHeader& header);

// The four fields in front of a forwarded note's buffers on a console's
// command port (after the MESSAGE code): the message ID, H', C and D.
struct ForwardedNoteFields {
  static constexpr std::size_t kSize = 16;
  std::uint32_t id = 0;       // the sender's own number for the note; not used here
  std::uint32_t header = 0;   // H'
  std::uint32_t control = 0;  // C
  std::uint32_t body = 0;     // D
  // H' + C + D, the bytes that follow; 32 bits may not hold the sum.
  std::uint64_t BuffersSize() const { return std::uint64_t{header} + control + body; }
};
// The fields from their kSize bytes.
ForwardedNoteFields ReadForwardedNoteFields(const std::uint8_t* fields);

// A forwarded note taken in whole: its fields, and its header, control and
// data buffers kept in one piece as they came and seen in place. Whoever
// reads it need not measure anything: every part lies within the bytes.
class ForwardedNote {
 public:
  // None unless `buffers` holds exactly the H' + C + D bytes the fields
  // announce.
  static std::optional<ForwardedNote> Whole(const ForwardedNoteFields& fields, Bytes buffers);

  std::uint32_t id() const { return fields_.id; }
  ByteView header() const { return ByteView(buffers_).first(fields_.header); }
  ByteView control() const { return ByteView(buffers_).subspan(fields_.header, fields_.control); }
  ByteView body() const { return ByteView(buffers_).subspan(std::size_t{fields_.header} + fields_.control); }

 private:
  ForwardedNote(const ForwardedNoteFields& fields, Bytes buffers) : fields_(fields), buffers_(std::move(buffers)) {}
  ForwardedNoteFields fields_;
  Bytes buffers_;
};

// The front of a note message up to the control buffer: code (MESSAGE or
// API_MESSAGE), message ID, H, C and D, then the header buffer. None when the
// header passes 65535 bytes.
std::optional<Bytes> WriteNoteMessageHead(std::uint16_t code, std::uint32_t messageId, ByteView header,
                                          std::uint32_t controlLength, std::uint32_t dataLength);

// A whole note message in memory: the head, the control buffer, the data
// buffer and the trailing u32 0. None when the header or the control buffer
// passes 65535 bytes or the data passes the u32 length.
std::optional<Bytes> BuildNoteMessage(std::uint16_t code, std::uint32_t messageId, ByteView header,
                                      ByteView control, ByteView data);

}  // namespace ostrel
