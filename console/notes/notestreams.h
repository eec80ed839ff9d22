// The names of a note's two streams in "PostData": "C" or "D" and the note's
// number printed with "%9d" (ten characters; note 12 is "C" and seven blanks
// before "12"), and the numbering of new notes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/notes/format/compoundfile.h"

namespace ostrel {

// Note numbers are 16 bits: a stream name whose number is larger names no note.
inline constexpr std::uint32_t kMaxNoteNumber = 0xFFFF;

std::string NoteStreamName(char letter, std::uint16_t number);
// The letter and number of a name of at least ten characters that begins with
// "C" or "D" and whose characters 2 to 10, blanks trimmed, are a decimal
// number of at most 65535; none otherwise.
struct NoteStreamId {
  char letter;
  std::uint16_t number;
};
std::optional<NoteStreamId> ParseNoteStreamName(std::string_view name);
// A "C" stream: characters 2 to 10, leading blanks removed, all digits.
bool IsNoteRecordStream(std::string_view name);

// One more than the largest number in use, 0 for none; when 65535 is in use,
// the lowest free number; none when every number is taken. A number is in
// use when its "C" stream is there, or when either stream is unreadable: a
// new note must not land on streams that cannot be written.
std::optional<std::uint16_t> NextNoteNumber(const std::vector<CompoundStore::Entry>& entries);

// The notes one of whose streams is unreadable, in ascending order: they are
// set aside, neither shown nor listed, and kept in the file as they are.
std::vector<std::uint16_t> UnreadableNotes(const std::vector<CompoundStore::Entry>& entries);

}  // namespace ostrel
