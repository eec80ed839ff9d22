// The query criteria: normalising them and encoding the query record.
#include "console/inventory/querycriteria.h"

#include "platform/textcodec.h"

namespace ostrel {
namespace {

constexpr std::uint8_t kAnyPrinterFlag = 0xFF;

bool IsAny(const std::string& value) { return value == "*"; }

// The white space the sheet's fields may carry around a value.
void Trim(std::string& s) { s = std::string(TrimChars(s, " \t\n\r\v\f")); }

void PadSingle(std::string& s) {
  if (s.size() == 1) s.insert(s.begin(), ' ');
}

std::string Speed(const QueryCriteria& q) { return IsAny(q.c(2)) ? q.c(2) : q.c(2) + " MHz"; }

std::string UpTime(const QueryCriteria& q) {
  if (IsAny(q.c(18))) return "*";
  return q.c(18) + " Days, " + q.c(19) + " Hours, " + q.c(20) + " Minutes";
}

// The criteria sent as counted strings before the printer flag and after it,
// by number; 0 stands for the speed and 99 for the up time, which are built.
constexpr int kSpeed = 0;
constexpr int kUpTime = 99;
constexpr int kBeforeFlag[] = {1, kSpeed, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                               17, 15, 16, 21, 23, 25, 24, 22, 27, 29, 30};
constexpr int kAfterFlag[] = {28, 31, kUpTime, 32, 33, 34, 35, 36, 37, 38, 39};
constexpr int kSoftware[] = {40, 41, 42};

std::string Field(const QueryCriteria& q, int n) {
  if (n == kSpeed) return Speed(q);
  if (n == kUpTime) return UpTime(q);
  return q.c(n);
}

// Visits the record's fields in order: strings through `str`, the flag byte
// and the software count through `u8` and `u16`. Size and writer share it.
template <typename Str, typename U8, typename U16>
void WalkRecord(const QueryCriteria& q, Str str, U8 u8, U16 u16) {
  for (int n : kBeforeFlag) str(Field(q, n));
  u8(kAnyPrinterFlag);
  for (int n : kAfterFlag) str(Field(q, n));
  std::uint16_t count = 0;
  for (int n : kSoftware) count += IsAny(q.c(n)) ? 0 : 1;
  u16(count);
  for (int n : kSoftware)
    if (!IsAny(q.c(n))) str(q.c(n));
}

}  // namespace

void NormaliseCriteria(QueryCriteria& criteria) {
  for (std::string& v : criteria.values) Trim(v);
  if (!IsAny(criteria.c(18))) PadSingle(criteria.c(18));
  // Hours and minutes are padded even when they are "*": they only ever
  // travel inside the up-time text, which "*" days leaves out.
  PadSingle(criteria.c(19));
  PadSingle(criteria.c(20));
}

std::uint64_t GetQueryRecordSize(const QueryCriteria& criteria) {
  std::uint64_t size = 0;
  WalkRecord(
      criteria, [&](const std::string& s) { size += 2 + static_cast<std::uint64_t>(s.size()); },
      [&](std::uint8_t) { size += 1; }, [&](std::uint16_t) { size += 2; });
  return size;
}

void PutQueryString(ByteWriter& out, std::string_view text) { out.str16(text); }

std::optional<Bytes> EncodeQuery(const QueryCriteria& criteria) {
  const std::uint64_t size = GetQueryRecordSize(criteria);
  if (size > MAX_QUERY_RECORD) return std::nullopt;
  ByteWriter out(static_cast<std::size_t>(size));
  WalkRecord(
      criteria, [&](const std::string& s) { PutQueryString(out, s); }, [&](std::uint8_t v) { out.u8(v); },
      [&](std::uint16_t v) { out.u16(v); });
  if (!out.ok() || out.size() != size) return std::nullopt;
  return out.take();
}

}  // namespace ostrel
