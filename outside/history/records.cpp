// Fixed-size records with little-endian numbers and null-terminated texts
// in fixed fields; a text longer than its field is cut to leave the null.
#include "outside/history/records.h"

#include <algorithm>
#include <cstring>

#include "outside/history/history.h"
#include "protocol/bytes.h"

namespace ostrel {

namespace {

// Copies at most field-1 bytes and writes no terminator itself; the null comes from the zero fill
// the encoders start from. A 200-byte title in the 90-byte field keeps 89 bytes, and byte 89 stays
// zero.
void PutText(RecordBytes& record, std::size_t at, std::size_t field, const std::string& text) {
  std::size_t n = std::min(text.size(), field - 1);
  std::copy_n(text.begin(), n, record.begin() + static_cast<std::ptrdiff_t>(at));
}

// Least significant byte first: 0x01020304 is stored as 04 03 02 01.
void PutU32(RecordBytes& record, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) record[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutU16(RecordBytes& record, std::size_t at, std::uint16_t v) {
  record[at] = static_cast<std::uint8_t>(v);
  record[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

RecordBytes EncodeCatalogEntry(std::uint32_t number, std::uint32_t recordCount, const std::string& name,
                         const std::string& files) {
  // Filling with zeros first also clears the 42 reserved bytes after the record count.
  RecordBytes entry(kCatalogEntrySize, 0);
  PutU32(entry, 0, number);
  PutU32(entry, 4, recordCount);
  PutText(entry, kCatalogNameAt, kCatalogNameSize, name);
  // The files field runs to the end of the entry, 446 - 178 = 268 bytes.
  PutText(entry, kCatalogFilesAt, kCatalogEntrySize - kCatalogFilesAt, files);
  return entry;
}

RecordBytes EncodeHistoryRecord(std::uint32_t id, const HistoryItem& item) {
  // Each text field's width is the gap to the next offset: source 102, title 90, lead 108 bytes.
  RecordBytes record(kHistoryRecordSize, 0);
  PutU32(record, 0, id);
  PutU16(record, 4, static_cast<std::uint16_t>(item.day));
  PutU16(record, 6, static_cast<std::uint16_t>(item.month));
  PutText(record, kRecordSourceAt, kRecordTitleAt - kRecordSourceAt, item.source);
  PutText(record, kRecordTitleAt, kRecordLeadAt - kRecordTitleAt, item.title);
  PutText(record, kRecordLeadAt, kHistoryRecordSize - kRecordLeadAt, item.lead);
  return record;
}

std::string RecordText(RecordView record, std::size_t at) {
  if (at >= record.size()) return {};
  const char* start = reinterpret_cast<const char*>(record.data() + at);
  std::size_t room = record.size() - at;
  // A record with no null after `at` gives everything up to its end.
  const void* nul = std::memchr(start, 0, room);
  return std::string(start, nul ? static_cast<const char*>(nul) - start : room);
}

std::uint32_t RecordId(RecordView record) {
  // A record too short for its id gives 0, which no record carries since ids start at 1.
  if (record.size() < 4) return 0;
  return LoadU32(record.data());
}

}  // namespace ostrel
