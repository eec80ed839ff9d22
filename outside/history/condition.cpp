// Strict reading of the query condition: the exact text, single spaces,
// numbers without sign or leading zero. Anything else is refused.
#include "outside/history/condition.h"

namespace ostrel {

namespace {

bool Expect(std::string_view& s, std::string_view word) {
  if (!s.starts_with(word)) return false;
  s.remove_prefix(word.size());
  return true;
}

// One or two digits without a leading zero, between low and high.
bool Number(std::string_view& s, int low, int high, int& value) {
  std::size_t n = 0;
  value = 0;
  while (n < s.size() && n < 3 && s[n] >= '0' && s[n] <= '9') value = value * 10 + (s[n++] - '0');
  if (n == 0 || n > 2 || s[0] == '0' || value < low || value > high) return false;
  s.remove_prefix(n);
  return true;
}

}  // namespace

std::optional<DayOfYear> ParseHistoryCondition(std::string_view s) {
  DayOfYear d;
  if (Expect(s, "((date = ") && Number(s, 1, 31, d.day) && Expect(s, ") and (month = ") &&
      Number(s, 1, 12, d.month) && Expect(s, "))") && s.empty())
    return d;
  return std::nullopt;
}

}  // namespace ostrel
