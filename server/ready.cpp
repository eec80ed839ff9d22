// The ready flag; see ready.h.
#include "server/ready.h"

namespace ostrel::server {

void ReadyFlag::set() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Stored under the lock, so a waiter that has just seen the flag clear is already asleep
    // before the notify below reaches it.
    set_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
}

bool ReadyFlag::wait(std::stop_token stop) const {
  if (isSet()) return true;
  std::unique_lock<std::mutex> guard(lock_);
  ++waiting_;
  // False only when the stop fired while the flag was still clear.
  const bool set = changed_.wait(guard, stop, [this] { return isSet(); });
  --waiting_;
  return set;
}

int ReadyFlag::waiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_;
}

void ReadyFlag::resetForTests() { set_.store(false, std::memory_order_release); }

ReadyFlag& Ready() {
  static ReadyFlag flag;
  return flag;
}

}  // namespace ostrel::server
