// The criteria of one query and the query record they become on the wire.
//
// QueryCriteria holds the 42 values of the query sheet's fields as wire text
// (Windows-1252 bytes), "*" meaning any value. The query record lists one
// criterion in the place of each item of the machine report, in the report's
// order (little-endian; str = u16 length + bytes):
//   str c1, str c2 (+ " MHz" unless "*"), str c3..c14, str c17, c15, c16,
//   str c21, c23, c25, c24, c22, c27, c29, c30, u8 0xFF, str c28, c31,
//   str up time ("*", or c18..c20 as "%s Days, %s Hours, %s Minutes"),
//   str c32..c39, u16 n, n × str (those of c40..c42 that are not "*").
// c26 is never sent. No header, no terminator; at most 65535 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/bytes.h"

namespace ostrel {

inline constexpr int kCriteriaCount = 42;
// The largest record: its length is what a console may announce.
inline constexpr std::size_t MAX_QUERY_RECORD = 0xFFFF;

struct QueryCriteria {
  std::array<std::string, kCriteriaCount> values;

  QueryCriteria() { values.fill("*"); }
  // Criterion n, counted from 1 as the sheet's fields are.
  std::string& c(int n) { return values.at(static_cast<std::size_t>(n - 1)); }
  const std::string& c(int n) const { return values.at(static_cast<std::size_t>(n - 1)); }
};

// Trims all values; pads a one-character day count (not "*"), hour count and
// minute count with one leading blank, as the up-time text wants them.
void NormaliseCriteria(QueryCriteria& criteria);

// The exact size of the record (64-bit: it may pass the limit).
std::uint64_t GetQueryRecordSize(const QueryCriteria& criteria);

// One counted string at the writer's position.
void PutQueryString(ByteWriter& out, std::string_view text);

// The record of normalised criteria; none when it would pass 65535 bytes.
std::optional<Bytes> EncodeQuery(const QueryCriteria& criteria);

}  // namespace ostrel
