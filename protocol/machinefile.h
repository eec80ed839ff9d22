// One machine's database file, as the server stores it and the query library
// and the software inventory read it:
//   u16 L, then the machine report of L bytes exactly as it was uploaded
//   (u16 block count, u16 H, hardware block, u16 S, software block).
// Nothing follows the report. The file is named after the machine (its name
// in the system list, lower case, no extension).
//
// This module owns the byte form and the check that a machine name may be a
// file name; reading, writing and listing the files is platform/machinedir.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/machinereport.h"

namespace ostrel {

// The largest machine file: the length word and the largest report.
inline constexpr std::size_t MAX_MACHINE_FILE = 2 + MAX_REPORT_SIZE;

// The file's bytes for a report; none when the report passes 65535 bytes
// (its length could not be stored). An empty report gives the two bytes 00 00.
std::optional<Bytes> EncodeMachineFile(ByteView report);

// The stored report as far as the file's bytes hold it (a view into `file`):
// the whole report, or for a file cut short the report's bytes that are
// there, with `cut` set. None when the file has no whole length word. Bytes
// after the report are not part of it.
struct StoredReport {
  ByteView report;
  bool cut = false;
};
std::optional<StoredReport> DecodeMachineFilePrefix(ByteView file);

// True when the name can be a file name of the database directory: not empty,
// not "." or "..", and no "/", "\", ":", NUL or other control character.
bool IsPlainMachineName(std::string_view name);

}  // namespace ostrel
