// Note stream names and numbering.
#include "console/notes/notestreams.h"

#include <algorithm>
#include <cstdio>

namespace ostrel {

// Numbers reach at most 65535, five digits, so with the letter the name is always exactly ten
// characters, which fits the 16-byte buffer.
std::string NoteStreamName(char letter, std::uint16_t number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%9d", letter, static_cast<int>(number));
  return buf;
}

std::optional<NoteStreamId> ParseNoteStreamName(std::string_view name) {
  // Only the first ten characters are read, so a longer name whose first ten qualify still parses.
  if (name.size() < 10 || (name[0] != 'C' && name[0] != 'D')) return std::nullopt;
  std::string_view digits = name.substr(1, 9);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  // A number field of nine blanks names no note.
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so a long run of nines stops at its fifth digit (99999) and never
    // overflows the 32-bit value.
    if (value > kMaxNoteNumber) return std::nullopt;
  }
  return NoteStreamId{name[0], static_cast<std::uint16_t>(value)};
}

bool IsNoteRecordStream(std::string_view name) {
  // Only leading blanks are trimmed and the value is not range-checked, so "C999999999" counts
  // here yet fails ParseNoteStreamName and is then skipped by NextNoteNumber.
  if (name.size() < 10 || name[0] != 'C') return false;
  std::string_view digits = name.substr(1, 9);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::uint16_t> NextNoteNumber(const std::vector<CompoundStore::Entry>& entries) {
  std::vector<bool> used(kMaxNoteNumber + 1, false);
  bool any = false;
  std::uint32_t largest = 0;
  for (const CompoundStore::Entry& e : entries) {
    // An unreadable stream of either letter reserves its number, just as a readable "C" stream
    // does.
    if (!e.stream || !(IsNoteRecordStream(e.name) || e.unreadable)) continue;
    std::optional<NoteStreamId> id = ParseNoteStreamName(e.name);
    if (!id) continue;
    used[id->number] = true;
    largest = any ? std::max<std::uint32_t>(largest, id->number) : id->number;
    any = true;
  }
  if (!any) return 0;
  // The gaps below are not reused while there is room above: "C" streams for notes 3 and 7 give 8.
  if (largest < kMaxNoteNumber) return static_cast<std::uint16_t>(largest + 1);
  // Reached only when 65535 is in use: the lowest number with no "C" stream and no unreadable
  // stream.
  for (std::uint32_t n = 0; n <= kMaxNoteNumber; ++n)
    if (!used[n]) return static_cast<std::uint16_t>(n);
  return std::nullopt;
}

std::vector<std::uint16_t> UnreadableNotes(const std::vector<CompoundStore::Entry>& entries) {
  std::vector<std::uint16_t> numbers;
  for (const CompoundStore::Entry& e : entries)
    if (std::optional<NoteStreamId> id = e.unreadable ? ParseNoteStreamName(e.name) : std::nullopt)
      numbers.push_back(id->number);
  // A note with both streams unreadable is found twice; sorting and removing duplicates leave it
  // once.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

}  // namespace ostrel
