// Who makes room on the command port, when a newcomer needs a place or a
// command needs memory that all the others hold. The connections are judged
// by how they keep up with the minimum rate and by what they still owe,
// never by how much they have sent in all: one that keeps up is never cut
// for one that does not, and a newcomer is never let in at the cost of a
// transfer that keeps up. The listener measures; this only decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ostrel {

// One connection as it stands now.
struct Standing {
  bool finished = false;   // whole, only being drained before the close
  std::int64_t lagMs = 0;  // how far it has fallen behind the minimum rate (0: keeping up)
  std::uint64_t owed = 0;  // bytes its command still needs
  std::size_t held = 0;    // memory kept for its command
};

struct RoomRules {
  // A connection further behind than this has stopped keeping up.
  std::int64_t behindMs = 1000;
  // The memory each connection may count on however many others read: the
  // budget over the most that read at once. More is lent only while the
  // others do not need it.
  std::size_t share = 0;
};

bool IsBehind(const Standing& s, const RoomRules& rules);

// The connection whose place a newcomer that shows its bytes may take: one
// already finished, else the one furthest behind (of equals, the one that
// still owes the most) once it has stopped keeping up; none while every
// connection keeps up, and the newcomer waits.
std::optional<std::size_t> PlaceToFree(std::span<const Standing> open, const RoomRules& rules);

// The connection to cut so that `grower`, which would hold `wants` bytes,
// may grow: first those that have stopped keeping up and hold memory,
// furthest behind first; then those that hold more than their share (the
// grower counted with what it wants), the one that still owes the most
// first, so that those nearest their end finish. It may be the grower
// itself. None when no one may be cut: the grower keeps up within its
// share, which the budget always has room for.
std::optional<std::size_t> MemoryToFree(std::span<const Standing> open, std::size_t grower, std::size_t wants,
                                        const RoomRules& rules);

}  // namespace ostrel
