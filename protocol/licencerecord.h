// The licence record: one product of the licence table, the same bytes in
// the server's store "swinfo", in the GET_SOFTWARE_INFO reply and in the
// console's reading of that reply.
//
// LicenceRecord (little-endian, packed, no terminators):
//   u8 alert_flag (1 alerts wanted, 0 not), u16 length + swname,
//   u32 installed, u32 licences (0xFFFFFFFF unlimited), u32 alert_limit,
//   u32 length + sysnames (each PC name followed by ";").
// The table: u32 reserved (written as 0, passed over when read), u32 record
// count, then that many records. The store holds the table; the reply sends
// [code][result] in the reserved word's place, then the table from its count.
//
// This module owns the record's layout: the reader of a table in memory, the
// writer that lays a table out in memory sized beforehand, the change of a
// record's settings where it lies, and the reader of records as they arrive
// on a connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/bytes.h"

namespace ostrel {

// The reserved word and the count.
inline constexpr std::size_t LICENCE_TABLE_HEAD_SIZE = 8;
// Where the count lies, and so where the reply's copy of the table starts.
inline constexpr std::size_t LICENCE_TABLE_COUNT_OFFSET = 4;
// A record with an empty name and no PC: the flag, the two lengths and the
// three numbers.
inline constexpr std::size_t LICENCE_RECORD_MIN_SIZE = 1 + 2 + 4 + 4 + 4 + 4;

// ---- A table in memory -------------------------------------------------------

// One LicenceRecord, viewing the bytes it was read from.
struct LicenceRecordView {
  std::size_t offset = 0;  // of its alert flag
  std::uint8_t alert_flag = 0;
  std::string_view swname;
  std::uint32_t installed = 0, licences = 0, alert_limit = 0;
  std::string_view sysnames;
};
// Calls `each` for the records of the store's bytes in order, until it
// returns false. False when a record runs past the end (the records before
// it were seen).
bool ForEachLicenceRecord(ByteView store, const std::function<bool(const LicenceRecordView&)>& each);
// The record count of a table's head; 0 when the head is cut short.
std::uint32_t LicenceRecordCount(ByteView table);

// A table is laid out in memory sized beforehand: the head, then each record
// up to its PC names, whose room the caller fills. Nothing is checked here;
// the size comes from these same counts.
// The bytes of a record up to its PC names (64-bit, so that a sum of them
// never wraps).
inline std::uint64_t LicenceRecordHeadSize(std::size_t nameLength) {
  return std::uint64_t{LICENCE_RECORD_MIN_SIZE} + nameLength;
}
// Writes the reserved word and the count; returns the first record's place.
std::uint8_t* WriteLicenceTableHead(std::uint8_t* at, std::uint32_t count);
// A record up to its PC names, which take `sysnamesLength` bytes.
struct LicenceRecordHead {
  std::uint8_t alert_flag = 1;
  std::string_view swname;  // at most 65535 bytes
  std::uint32_t installed = 0, licences = 0, alert_limit = 0;
  std::uint32_t sysnamesLength = 0;
};
// Writes the record up to its PC names; returns where the names go.
std::uint8_t* WriteLicenceRecordHead(std::uint8_t* at, const LicenceRecordHead& head);

// Gives the record that `record` views in `table` (the bytes it was read
// from) these settings: alert flag, licences and alert limit. Every other
// byte stays. False, with nothing changed, when the record does not lie
// within `table`.
bool SetLicenceSettings(std::span<std::uint8_t> table, const LicenceRecordView& record, std::uint8_t alertFlag,
                        std::uint32_t licences, std::uint32_t alertLimit);

// ---- Records as they arrive ------------------------------------------------

// One record held whole.
struct LicenceRecord {
  std::uint8_t alert_flag = 0;
  std::string swname;
  std::uint32_t installed = 0, licences = 0, alert_limit = 0;
  std::string sysnames;
};
// Hands over exactly the n bytes asked for, or fails.
using ReadExactBytes = std::function<bool(void* to, std::size_t n)>;
// Asked for the bytes of every field before they are read; false refuses them.
using AdmitBytes = std::function<bool(std::uint64_t n)>;
// Reads one record as its bytes arrive. A length that `admit` refuses is
// refused before anything is kept for it, and a text grows with the bytes
// that came, never ahead of them. False when a read fails or `admit`
// refuses; `out` then holds what was read.
bool ReadLicenceRecord(const ReadExactBytes& read, const AdmitBytes& admit, LicenceRecord& out);

}  // namespace ostrel
