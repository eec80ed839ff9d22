// Calls handed to a user-interface thread by workers, run by a test, a test
// program's main loop or a benchmark, on the thread that waits here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace ostrel::testkit {

class PostedCalls {
 public:
  void Post(std::function<void()> f) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(f));
    ready_.notify_all();
  }
  // Runs calls until `done` holds; false when none came in time.
  bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      std::unique_lock<std::mutex> guard(lock_);
      if (!ready_.wait_until(guard, until, [this] { return !calls_.empty(); })) return false;
      std::function<void()> f = std::move(calls_.front());
      calls_.pop_front();
      guard.unlock();
      f();
    }
    return true;
  }
  // Runs exactly one call.
  bool RunOne(int timeoutMs = 15000) {
    int checks = 0;
    return RunUntil([&checks] { return checks++ > 0; }, timeoutMs);
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> calls_;
};

}  // namespace ostrel::testkit
