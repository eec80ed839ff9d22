// The named mutexes that guard the server's shared stores. They are
// in-process and recursive (a thread that holds the system list may enter it
// again). Builds with OSTREL_LOCK_ORDER_CHECK refuse to take them out of
// order: the licence store before the machine database and the alert
// settings, the machine database before the system list, and nothing after
// the system list. A violation aborts with both names, so that a deadlock that
// would need two unlucky threads shows up in every test run.
#pragma once

#include <chrono>
#include <string_view>

namespace ostrel {

enum class Store {
  Message,   // "MutexMessageKV3_0": the note being relayed
  SwInfo,    // "MutexSwInfoKV3_0": the licence store and software list
  Passwd,    // "MutexPasswdKV3_0": the password file
  SysInfo,   // "MutexSysInfoKV3_0": the machine database files
  Alerts,    // "MutexAlertsKV3_0": the alert settings
  SysList,   // "MutexSysLstKV3_0": the system list
};
inline constexpr int kStoreCount = 6;

// Holds one store mutex for its lifetime. The timed form gives up after the
// time-out (re-entry never waits); owns() tells whether it got the store.
class StoreLock {
 public:
  explicit StoreLock(Store s);
  StoreLock(Store s, std::chrono::milliseconds timeout);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  bool owns() const { return owns_; }

 private:
  Store store_;
  bool owns_ = false;
};

// Whether the calling thread holds the store (for assertions and tests).
bool HoldsStore(Store s);

}  // namespace ostrel
