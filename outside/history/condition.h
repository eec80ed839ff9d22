// The one query condition the component accepts:
// "((date = D) and (month = M))", D 1-31 and M 1-12 in plain decimal.
#pragma once

#include <optional>
#include <string_view>

namespace ostrel {

struct DayOfYear {
  int day = 0;
  int month = 0;
};

std::optional<DayOfYear> ParseHistoryCondition(std::string_view condition);

}  // namespace ostrel
