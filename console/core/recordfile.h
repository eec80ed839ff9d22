// A file of keyed variable-length records in the start directory (the saved
// queries, "QueryData"). No file header: records packed back to back, each
//
//   u8 flag (0 live, 1 free), u16 key, u32 length n, n bytes of data
//
// little-endian. Free records only reserve space; their key and data are
// never read. Every call opens the file, works and closes it again.
//
// A record that runs past the end of the file, or a flag other than 0 or 1,
// makes the file corrupt: every call on it fails and a write leaves it byte
// for byte as it was. A write replaces the whole file atomically, placing the
// bytes exactly as an in-place update would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/bytes.h"

namespace ostrel {

inline constexpr char kQueryDataFile[] = "QueryData";

struct KeyedRecord {
  std::uint16_t key = 0;
  Bytes data;
};

// Removes the saved queries' file ("QueryData" in the start directory); a
// file already gone is no error. False, errno set, when it stays.
bool ClearSavedQueries();

class KeyedRecordFile {
 public:
  // fileName is a plain name of the start directory.
  explicit KeyedRecordFile(std::string fileName) : fileName_(std::move(fileName)) {}

  // The key to write a new record under: one above the largest live key (0
  // for a missing or empty file). Above 65535 it is the lowest key no live
  // record holds; none when all are taken or the file is corrupt.
  std::optional<std::uint16_t> GetNextRecordKey() const;

  // Replaces the first live record with the key, or appends a new one. The
  // new data goes into the old record's place when it is as long, or shorter
  // by more than a record head (the rest becomes a free record); otherwise the
  // old record is freed and the new one appended. False on any failure, the
  // file then unchanged.
  bool WriteKeyedRecord(std::uint16_t key, ByteView data) const;

  // Every live record in file order, from one reading of the file (none for
  // a missing file); none when corrupt.
  std::optional<std::vector<KeyedRecord>> ReadKeyedRecords() const;

 private:
  std::string fileName_;
};

}  // namespace ostrel
