// The ready flag: set once at the end of start-up, and waited for by the
// requests and polls that need a started server.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace ostrel::server {

// Set once at the end of start-up, never cleared. Until then console and
// library polls are dropped and most requests wait.
class ReadyFlag {
 public:
  void set();
  bool isSet() const { return set_.load(std::memory_order_acquire); }
  // Waits until the flag is set; false when the stop token fired first.
  bool wait(std::stop_token stop) const;
  // The threads in wait() now.
  int waiting() const;
  void resetForTests();

 private:
  std::atomic<bool> set_{false};
  mutable int waiting_ = 0;
  mutable std::mutex lock_;
  mutable std::condition_variable_any changed_;
};

ReadyFlag& Ready();

}  // namespace ostrel::server
