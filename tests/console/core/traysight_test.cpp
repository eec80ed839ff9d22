// The tray counts as there only where it can be seen.
#include "console/core/traysight.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(TraySight, ATrayCountsOnlyWhereItCanBeSeen) {
  struct Case {
    bool hostSeen, iconSeen;
    int waitedMs;
    TraySight sight;
  } cases[] = {
      {true, false, 0, TraySight::Seen},     // a host that shows its window: at once
      {false, true, 1200, TraySight::Seen},  // a host whose own window is hidden (trayer's), its icons shown
      {false, false, 0, TraySight::NotYet},
      {false, false, kTraySightWaitMs - 1, TraySight::NotYet},
      {false, false, kTraySightWaitMs, TraySight::Unseen},  // fluxbox with its toolbar hidden
      {false, true, kTraySightWaitMs + 500, TraySight::Seen},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JudgeTray({c.hostSeen, c.iconSeen}, c.waitedMs), c.sight)
        << c.hostSeen << c.iconSeen << " after " << c.waitedMs;
}

}  // namespace
}  // namespace ostrel
