// Cost tests that hold on a shared, busy machine: work is timed at two sizes
// and compared, never held to a number of seconds. Each size counts its
// fastest of a few runs, since load only ever slows a run down.
#pragma once

#include <algorithm>
#include <chrono>

namespace ostrel::testing {

template <typename F>
std::chrono::nanoseconds FastestRun(F&& work, int runs = 3) {
  auto best = std::chrono::nanoseconds::max();
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min<std::chrono::nanoseconds>(best, std::chrono::steady_clock::now() - start);
  }
  return best;
}

// Whether work on `factor` times the input took less than three times
// `factor` times as long: a cost in proportion to the size passes with
// room for noise, one that grows with the square (factor times more) fails.
inline bool GrewInProportion(std::chrono::nanoseconds small, std::chrono::nanoseconds large, int factor) {
  return large < small * (3 * factor);
}

}  // namespace ostrel::testing
