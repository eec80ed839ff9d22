// The licence record; see licencerecord.h.
#include "protocol/licencerecord.h"

#include <algorithm>

namespace ostrel {
namespace {

// The licences and the alert limit lie behind the flag, the counted name
// and the installations.
std::size_t SettingsOffset(const LicenceRecordView& record) { return record.offset + 1 + 2 + record.swname.size() + 4; }

// A text arrives in pieces of this size at most: its storage grows with
// what came, so a length that lies costs no more than the bytes sent.
constexpr std::size_t kTextPiece = 64 * 1024;

bool ReadText(const ReadExactBytes& read, std::uint64_t n, std::string& out) {
  out.clear();
  while (out.size() < n) {
    const std::size_t at = out.size();
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(n - at, kTextPiece));
    out.resize(at + piece);
    if (!read(out.data() + at, piece)) return false;
  }
  return true;
}

}  // namespace

bool ForEachLicenceRecord(ByteView store, const std::function<bool(const LicenceRecordView&)>& each) {
  ByteReader r(store);
  r.u32();
  const std::uint32_t count = r.u32();
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
    LicenceRecordView v;
    v.offset = r.position();
    v.alert_flag = r.u8();
    v.swname = AsText(r.raw(r.u16()));
    v.installed = r.u32();
    v.licences = r.u32();
    v.alert_limit = r.u32();
    v.sysnames = AsText(r.raw(r.u32()));
    if (r.ok() && !each(v)) break;
  }
  return r.ok();
}

std::uint32_t LicenceRecordCount(ByteView table) {
  return table.size() < LICENCE_TABLE_HEAD_SIZE ? 0 : LoadU32(table.data() + LICENCE_TABLE_COUNT_OFFSET);
}

std::uint8_t* WriteLicenceTableHead(std::uint8_t* at, std::uint32_t count) {
  StoreU32(at, 0);
  StoreU32(at + 4, count);
  return at + LICENCE_TABLE_HEAD_SIZE;
}

std::uint8_t* WriteLicenceRecordHead(std::uint8_t* at, const LicenceRecordHead& head) {
  *at++ = head.alert_flag;
  StoreU16(at, static_cast<std::uint16_t>(head.swname.size()));
  at = std::copy(head.swname.begin(), head.swname.end(), at + 2);
  for (std::uint32_t v : {head.installed, head.licences, head.alert_limit, head.sysnamesLength}) {
    StoreU32(at, v);
    at += 4;
  }
  return at;
}

bool SetLicenceSettings(std::span<std::uint8_t> table, const LicenceRecordView& record, std::uint8_t alertFlag,
                        std::uint32_t licences, std::uint32_t alertLimit) {
  const std::size_t at = SettingsOffset(record);
  if (record.offset >= table.size() || at > table.size() || table.size() - at < 8) return false;
  table[record.offset] = alertFlag;
  StoreU32(&table[at], licences);
  StoreU32(&table[at + 4], alertLimit);
  return true;
}

bool ReadLicenceRecord(const ReadExactBytes& read, const AdmitBytes& admit, LicenceRecord& out) {
  // The flag and the name's length, then the three numbers and the PC
  // names' length: each group of fields arrives in one read.
  std::uint8_t front[3];
  if (!admit(sizeof front) || !read(front, sizeof front)) return false;
  out.alert_flag = front[0];
  const std::uint16_t nameLength = LoadU16(front + 1);
  if (!admit(nameLength) || !ReadText(read, nameLength, out.swname)) return false;
  std::uint8_t numbers[16];
  if (!admit(sizeof numbers) || !read(numbers, sizeof numbers)) return false;
  out.installed = LoadU32(numbers);
  out.licences = LoadU32(numbers + 4);
  out.alert_limit = LoadU32(numbers + 8);
  const std::uint32_t sysnamesLength = LoadU32(numbers + 12);
  return admit(sysnamesLength) && ReadText(read, sysnamesLength, out.sysnames);
}

}  // namespace ostrel
