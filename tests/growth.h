// Cost tests that hold on a shared, busy machine: work on a large input is
// compared with a reference measured in the same rounds, never held to a
// number of seconds.
//
// The reference is the small input run `factor` times back to back: what
// the large one, `factor` times its size, costs when its cost grows in
// proportion. The two are about as long, so what a busy machine does to a
// run of that length (taking the processor away, filling the caches with
// other work in between, a hypervisor's pauses) it does to both; a small
// input timed once against a large one is not, and a busy machine stretches
// the long run far more. What is timed is the CPU time of the calling
// thread, not the wall clock. Each of the two keeps its best time over the
// rounds, so a round that a burst of load spoilt does not count.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <ostream>

namespace ostrel::testing {

struct Growth {
  std::chrono::nanoseconds reference{std::chrono::nanoseconds::max()};  // `factor` small runs
  std::chrono::nanoseconds large{std::chrono::nanoseconds::max()};
  double ratio = std::numeric_limits<double>::infinity();  // large / reference
  double room = 0;
  int rounds = 0;
  // Whether the large input cost less than `room` times the reference.
  bool inProportion() const { return ratio < room; }
};

inline std::ostream& operator<<(std::ostream& out, const Growth& g) {
  return out << "reference " << g.reference.count() << " ns, large " << g.large.count() << " ns: " << g.ratio
             << " times, best of " << g.rounds << " rounds (room " << g.room << ")";
}

// The CPU time the calling thread has used so far.
inline std::chrono::nanoseconds ThreadCpuTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// `work(false)` runs the small input, `work(true)` the large one, `factor`
// times its size (1: the same size in another shape), on the calling thread.
// Work in proportion to its size (or n log n) comes out near 1; work growing
// with the square about `factor` times: `room` sits between (4 with a factor
// of 8 or more). Rounds go on until the ratio is inside the room, two at
// least, or until they have cost what `maxRounds` rounds in proportion
// would: a quiet machine measures twice, a busy one keeps looking for rounds
// it left alone, and work grown past its room fails without minutes of it.
template <typename F>
Growth MeasureGrowth(F&& work, int factor, double room, int maxRounds = 7) {
  std::chrono::nanoseconds spent{0};
  auto time = [&work, &spent](bool large, int times) {
    const auto start = ThreadCpuTime();
    for (int i = 0; i < times; ++i) work(large);
    const auto took = ThreadCpuTime() - start;
    spent += took;
    return took;
  };
  Growth g;
  g.room = room;
  while (g.rounds < 2 || (!g.inProportion() && spent < 2 * maxRounds * g.reference)) {
    // The order changes every round, so neither always runs on the caches
    // the other left.
    const bool largeFirst = g.rounds % 2 == 1;
    if (largeFirst) g.large = std::min(g.large, time(true, 1));
    g.reference = std::min(g.reference, time(false, factor));
    if (!largeFirst) g.large = std::min(g.large, time(true, 1));
    ++g.rounds;
    g.ratio = static_cast<double>(g.large.count()) / static_cast<double>(std::max<long long>(g.reference.count(), 1));
  }
  return g;
}

}  // namespace ostrel::testing
