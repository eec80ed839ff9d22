#include "platform/storemutex.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(StoreLock, AllowedOrdersAndReentry) {
  {
    StoreLock sw(Store::SwInfo);
    StoreLock db(Store::SysInfo);
    StoreLock list(Store::SysList);
    StoreLock again(Store::SysList);  // the same thread may re-enter
    EXPECT_TRUE(HoldsStore(Store::SysList));
  }
  {
    StoreLock sw(Store::SwInfo);
    StoreLock alerts(Store::Alerts);
  }
  {
    StoreLock msg(Store::Message);
    StoreLock list(Store::SysList);
  }
  EXPECT_FALSE(HoldsStore(Store::SysList));
  EXPECT_FALSE(HoldsStore(Store::SwInfo));
}

#ifdef OSTREL_LOCK_ORDER_CHECK
using StoreLockDeathTest = ::testing::Test;

TEST(StoreLockDeathTest, OutOfOrderIsCaught) {
  struct Case {
    Store held, wanted;
  };
  const Case cases[] = {
      {Store::SysList, Store::SysInfo},  // database after the list
      {Store::SysInfo, Store::SwInfo},   // licence store after the database
      {Store::Alerts, Store::SwInfo},    // licence store after the alerts
      {Store::SysList, Store::Message},  // nothing after the list
      {Store::SysInfo, Store::Alerts},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          StoreLock first(c.held);
          StoreLock second(c.wanted);
        },
        "lock order violated");
  }
}
#endif

}  // namespace
}  // namespace ostrel
