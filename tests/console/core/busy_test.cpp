// The busy dialog's reference count and progress steps.
#include "console/core/busy.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(BusyCount, NestedOperationsShareOneWindow) {
  BusyCount busy;
  EXPECT_TRUE(busy.Show());   // makes the window
  EXPECT_FALSE(busy.Show());  // only counts
  EXPECT_FALSE(busy.Hide());  // still shown
  EXPECT_TRUE(busy.Shown());
  EXPECT_TRUE(busy.Hide());   // the balancing Hide destroys it
  EXPECT_FALSE(busy.Shown());
  EXPECT_EQ(busy.Count(), 0);
}

TEST(BusyCount, StrayHideIsIgnored) {
  BusyCount busy;
  EXPECT_FALSE(busy.Hide());
  EXPECT_EQ(busy.Count(), 0);
  EXPECT_TRUE(busy.Show());  // the next operation still shows it
  EXPECT_TRUE(busy.Hide());
}

TEST(BusyCount, ProgressRunsOneToTenAndAgain) {
  std::vector<int> steps;
  for (int pos = 0, i = 0; i < 12; ++i) steps.push_back(pos = NextBusyProgress(pos));
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2}));
}

}  // namespace
}  // namespace ostrel
