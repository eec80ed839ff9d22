// The licence record: one product of the licence table, the same bytes in
// the server's store "swinfo" and in the GET_SOFTWARE_INFO reply.
//
// LicenceRecord (in "swinfo" after u32 0 and u32 count, and on the wire):
//   u8 alert_flag, u16 length + swname, u32 installed, u32 licences
//   (0xFFFFFFFF unlimited), u32 alert_limit, u32 length + sysnames
//   (each PC name followed by ";").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "protocol/bytes.h"

namespace ostrel {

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

}  // namespace ostrel
