// Cost tests that hold on a shared, busy machine: work is timed at two sizes
// and compared, never held to a number of seconds. What is timed is the CPU
// time of the calling thread, not the wall clock: a busy machine stretches a
// large run that spans many time slices far more than a small one that fits
// in one, but it does not make either run longer on the CPU. The two sizes
// run back to back, a few times over, and the pair that grew least counts.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <ostream>

namespace ostrel::testing {

struct Growth {
  std::chrono::nanoseconds small{0}, large{0};
  double ratio = std::numeric_limits<double>::infinity();
};

inline std::ostream& operator<<(std::ostream& out, const Growth& g) {
  return out << g.small.count() << " ns, then " << g.large.count() << " ns (" << g.ratio << " times)";
}

// The CPU time the calling thread has used so far.
inline std::chrono::nanoseconds ThreadCpuTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// `work(false)` runs the small input, `work(true)` the large one, on the
// calling thread.
template <typename F>
Growth MeasureGrowth(F&& work, int pairs = 3) {
  auto time = [&work](bool large) {
    const auto start = ThreadCpuTime();
    work(large);
    return ThreadCpuTime() - start;
  };
  Growth best;
  for (int i = 0; i < pairs; ++i) {
    Growth g;
    g.small = time(false);
    g.large = time(true);
    g.ratio = static_cast<double>(g.large.count()) / static_cast<double>(std::max<long long>(g.small.count(), 1));
    if (g.ratio < best.ratio) best = g;
  }
  return best;
}

// Whether `factor` times the input took less than four times `factor` times
// as long: work in proportion to its size (or n log n) passes with room for
// noise; work growing with the square takes `factor` times more and fails.
inline bool InProportion(const Growth& g, int factor) { return g.ratio < 4.0 * factor; }

}  // namespace ostrel::testing
