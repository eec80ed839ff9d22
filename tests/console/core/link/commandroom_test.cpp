// Who makes room on the command port: connections that differ in how long
// they have been open, how much they sent, how far behind they are and what
// they still owe, so that any other rule (the oldest, the least sent, the
// most owed) picks another one.
#include "console/core/link/commandroom.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ostrel {
namespace {

constexpr RoomRules kRules{.behindMs = 1000, .share = 100};

Standing KeepingUp(std::uint64_t owed, std::size_t held = 0) { return {.lagMs = 0, .owed = owed, .held = held}; }
Standing Behind(std::int64_t lagMs, std::uint64_t owed, std::size_t held = 0) {
  return {.lagMs = lagMs, .owed = owed, .held = held};
}
Standing Finished() { return {.finished = true}; }

TEST(CommandRoom, ANewcomerTakesThePlaceOfTheConnectionFurthestBehindOnly) {
  struct Case {
    const char* name;
    std::vector<Standing> open;  // in the order they were accepted
    std::optional<std::size_t> freed;
  } cases[] = {
      {"all keep up: the newcomer waits", {KeepingUp(9000), KeepingUp(10), Behind(1000, 500)}, std::nullopt},
      // The oldest has sent the least and owes the most, but keeps up; the
      // one that sent the most has stopped near its end.
      {"furthest behind, not the oldest or the least sent",
       {KeepingUp(9000), Behind(5000, 10), KeepingUp(4000), Behind(2000, 500)},
       1},
      {"of equals, the one that owes the most", {Behind(3000, 10), Behind(3000, 900), Behind(2999, 5000)}, 1},
      {"one that is finished before any", {Behind(9000, 10), Finished()}, 1},
      {"no one open", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlaceToFree(c.open, kRules), c.freed);
  }
}

TEST(CommandRoom, MemoryComesFromThoseBehindThenFromThoseAboveTheirShare) {
  struct Case {
    const char* name;
    std::vector<Standing> open;  // the grower first
    std::size_t wants;
    std::optional<std::size_t> cut;
  } cases[] = {
      {"everyone keeps up within the share", {KeepingUp(10, 50), KeepingUp(10, 100), KeepingUp(9000, 90)}, 100,
       std::nullopt},
      {"the furthest behind of those that hold memory",
       {KeepingUp(10, 50), Behind(5000, 10, 0), Behind(2000, 10, 80), Behind(3000, 10, 60), KeepingUp(10, 300)}, 100,
       3},
      {"the grower behind goes before one that keeps up above its share", {Behind(2000, 10, 50), KeepingUp(900, 300)},
       100, 0},
      {"above the share, the one that owes the most",
       {KeepingUp(50, 200), KeepingUp(900, 300), KeepingUp(100, 150), KeepingUp(5000, 100)}, 400, 1},
      {"the grower itself when it owes the most", {KeepingUp(5000, 200), KeepingUp(900, 300)}, 400, 0},
      {"the grower is above its share by what it wants", {KeepingUp(5000, 100), KeepingUp(10, 100)}, 200, 0},
      {"those that finished hold nothing", {KeepingUp(10, 50), Finished()}, 100, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MemoryToFree(c.open, 0, c.wants, kRules), c.cut);
  }
}

}  // namespace
}  // namespace ostrel
