#include "platform/storemutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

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

TEST(StoreLock, TimedWaitGivesUpButReentryNeverWaits) {
  using namespace std::chrono_literals;
  std::promise<void> taken, release;
  std::thread holder([&] {
    StoreLock held(Store::Message);
    taken.set_value();
    release.get_future().wait();
  });
  taken.get_future().wait();
  auto start = std::chrono::steady_clock::now();
  {
    StoreLock timed(Store::Message, 100ms);
    EXPECT_FALSE(timed.owns());
    EXPECT_FALSE(HoldsStore(Store::Message));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  // A lock that gave up leaves nothing behind: the holder still releases cleanly.
  release.set_value();
  holder.join();
  {
    StoreLock timed(Store::Message, 1000ms);
    ASSERT_TRUE(timed.owns());
    StoreLock again(Store::Message, 0ms);  // the same thread gets it at once
    EXPECT_TRUE(again.owns());
    StoreLock list(Store::SysList, 0ms);
    EXPECT_TRUE(list.owns());
  }
  EXPECT_FALSE(HoldsStore(Store::Message));
  EXPECT_FALSE(HoldsStore(Store::SysList));
  // Released by both: another thread gets it at once.
  std::thread([] { EXPECT_TRUE(StoreLock(Store::Message, 0ms).owns()); }).join();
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
  // The timed form is checked the same way, before it waits.
  EXPECT_DEATH(
      {
        StoreLock list(Store::SysList);
        StoreLock message(Store::Message, std::chrono::milliseconds(10));
      },
      "lock order violated");
}
#endif

}  // namespace
}  // namespace ostrel
