// The matching rules of the query library: which machine report satisfies a
// query record.
//   "*" matches anything; every other criterion must hold.
//   Texts compare without regard to ASCII case, with "*" (any run of
//   characters) and "?" (one character) as wildcards; otherwise whole values.
//   Quantities match when the machine has at least that much.
//   The criteria of one list (drives, printers, devices) must hold for one
//   and the same element of it; every named software must be installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outside/query/queryrecord.h"
#include "protocol/machinereport.h"

namespace ostrel::query {

bool WildcardMatches(std::string_view pattern, std::string_view text);

// A decimal number, optionally followed by blanks and a unit word
// ("300 MHz"); none for anything else.
std::optional<double> ParseQuantity(std::string_view text);

// "D Days, H Hours, M Minutes" in minutes; a "*" count is 0.
std::optional<std::uint64_t> ParseUpTime(std::string_view text);

// The report (from its block count on) satisfies the query; a report that
// cannot be read whole satisfies nothing.
bool ReportMatches(const QueryRecord& query, ByteView report);

// The result text: the names sorted without regard to case, ";" between them.
std::string JoinNames(std::vector<std::string> names);

}  // namespace ostrel::query
