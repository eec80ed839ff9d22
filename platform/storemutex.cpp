// Store mutexes with the lock-order check.
#include "platform/storemutex.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ostrel {
namespace {

// The name only feeds the abort message; the rank is what CheckOrder compares.
struct StoreInfo {
  std::string_view name;
  int rank;  // a store may be taken only while every held store ranks lower
};

// Indexed by the Store enum's value, so the entries must stay in the enum's order. Equal ranks,
// such as the two at 1, mean neither store may be taken while the other is held, since the check
// refuses any held rank that is greater than or equal to the wanted one.
constexpr std::array<StoreInfo, kStoreCount> kStores{{
    {"MutexMessageKV3_0", 0},
    {"MutexSwInfoKV3_0", 1},
    {"MutexPasswdKV3_0", 1},
    {"MutexSysInfoKV3_0", 2},
    {"MutexAlertsKV3_0", 2},
    {"MutexSysLstKV3_0", 9},
}};

std::array<std::recursive_timed_mutex, kStoreCount> g_mutexes;
// Per thread, how many times this thread currently holds each store; a recursive re-entry raises
// it past 1.
thread_local std::array<int, kStoreCount> t_depth{};

void CheckOrder([[maybe_unused]] Store wanted) {
#ifdef OSTREL_LOCK_ORDER_CHECK
  auto Info = [](Store s) -> const StoreInfo& { return kStores[static_cast<int>(s)]; };
  // A thread already holding the store cannot deadlock on its own recursive mutex, so the rank
  // check is skipped.
  if (t_depth[static_cast<int>(wanted)] > 0) return;  // re-entry is always fine
  for (int i = 0; i < kStoreCount; ++i) {
    // Holding the store ranked 2 and asking for one ranked 1 gives 2 >= 1 and aborts.
    if (t_depth[i] > 0 && kStores[i].rank >= Info(wanted).rank) {
      std::fprintf(stderr, "lock order violated: %.*s taken while holding %.*s\n",
                   static_cast<int>(Info(wanted).name.size()), Info(wanted).name.data(),
                   static_cast<int>(kStores[i].name.size()), kStores[i].name.data());
      std::abort();
    }
  }
#endif
}

}  // namespace

StoreLock::StoreLock(Store s) : store_(s), owns_(true) {
  CheckOrder(s);
  g_mutexes[static_cast<int>(s)].lock();
  // Counted only after the lock is taken, so HoldsStore never reports a store that is still being
  // waited for.
  ++t_depth[static_cast<int>(s)];
}

StoreLock::StoreLock(Store s, std::chrono::milliseconds timeout) : store_(s) {
  // The order is checked before waiting, so an out-of-order attempt aborts even if it would have
  // timed out.
  CheckOrder(s);
  owns_ = g_mutexes[static_cast<int>(s)].try_lock_for(timeout);
  if (owns_) ++t_depth[static_cast<int>(s)];
}

StoreLock::~StoreLock() {
  // A timed lock that failed touched neither the count nor the mutex, so it must undo nothing.
  if (!owns_) return;
  --t_depth[static_cast<int>(store_)];
  g_mutexes[static_cast<int>(store_)].unlock();
}

bool HoldsStore(Store s) { return t_depth[static_cast<int>(s)] > 0; }

}  // namespace ostrel
