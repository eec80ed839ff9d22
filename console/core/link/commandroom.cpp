// Choosing who makes room on the command port.
#include "console/core/link/commandroom.h"

#include <tuple>

namespace ostrel {
namespace {

// Furthest behind first; of equals, the one that still owes the most.
bool FurtherBehind(const Standing& a, const Standing& b) {
  return std::tie(a.lagMs, a.owed) > std::tie(b.lagMs, b.owed);
}

// The first index of `open` that passes `eligible`, by `before`.
template <typename Eligible, typename Before>
std::optional<std::size_t> Best(std::span<const Standing> open, Eligible eligible, Before before) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < open.size(); ++i)
    if (eligible(i) && (!best || before(open[i], open[*best]))) best = i;
  return best;
}

}  // namespace

bool IsBehind(const Standing& s, const RoomRules& rules) { return !s.finished && s.lagMs > rules.behindMs; }

std::optional<std::size_t> PlaceToFree(std::span<const Standing> open, const RoomRules& rules) {
  for (std::size_t i = 0; i < open.size(); ++i)
    if (open[i].finished) return i;
  return Best(open, [&](std::size_t i) { return IsBehind(open[i], rules); }, FurtherBehind);
}

std::optional<std::size_t> MemoryToFree(std::span<const Standing> open, std::size_t grower, std::size_t wants,
                                        const RoomRules& rules) {
  auto held = [&](std::size_t i) { return i == grower ? wants : open[i].held; };
  if (auto behind = Best(open, [&](std::size_t i) { return held(i) > 0 && IsBehind(open[i], rules); }, FurtherBehind))
    return behind;
  return Best(open, [&](std::size_t i) { return !open[i].finished && held(i) > rules.share; },
              [](const Standing& a, const Standing& b) { return a.owed > b.owed; });
}

}  // namespace ostrel
