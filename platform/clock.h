// Time for the suite: the local time as the C library's ctime text for log
// lines, and a monotonic clock that tests can replace.
#pragma once

#include <chrono>
#include <string>

namespace ostrel {

// The 24-character ctime text of now, with its newline ("Mon Dec 14 18:40:07 2026\n").
std::string CtimeText();
// The same without the newline.
std::string CtimeTextNoNewline();

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual void sleepFor(std::chrono::milliseconds d) = 0;
};

class SystemClock : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void sleepFor(std::chrono::milliseconds d) override;
};

// A clock that moves only when told; sleeping advances it.
class FakeClock : public Clock {
 public:
  TimePoint now() const override { return now_; }
  void sleepFor(std::chrono::milliseconds d) override { now_ += d; }
  void advance(std::chrono::milliseconds d) { now_ += d; }

 private:
  TimePoint now_{};
};

}  // namespace ostrel
