// ctime text and the system clock.
#include "platform/clock.h"

#include <ctime>
#include <thread>

namespace ostrel {

std::string CtimeText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64] = {};
  // asctime_r gives the fixed "Www Mmm dd hh:mm:ss yyyy\n" form of ctime.
  if (!asctime_r(&tm, buf)) return "\n";
  return buf;
}

std::string CtimeTextNoNewline() {
  std::string s = CtimeText();
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

void SystemClock::sleepFor(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

}  // namespace ostrel
