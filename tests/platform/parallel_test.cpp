/*
 * Tests ForEachChunk, which splits a count of items into chunks of at most a given size and calls
 * a function with the worker number and each chunk's half-open range. Every item must be covered
 * exactly once, and each worker's chunks must run in ascending order. A thrown exception must stop
 * the loop and reach the caller. Loops running at once must share one budget of helper threads,
 * and RunningHelpers must be back to zero after every call. WorkerCount and HelperBudget are
 * checked against the processor count.
 */
#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

TEST(ForEachChunk, EveryItemOnceEachThreadsChunksAscending) {
  // The counts cover no items, fewer items than a chunk, an uneven split (7 = 3 + 3 + 1), and many
  // chunks.
  for (std::size_t items : {0u, 1u, 7u, 1000u}) {
    std::vector<std::atomic<int>> seen(items);
    std::mutex lock;
    std::vector<std::vector<std::size_t>> begins(4);
    ForEachChunk(items, 3, 4, [&](unsigned worker, std::size_t begin, std::size_t end) {
      ASSERT_LT(worker, 4u);
      ASSERT_LE(end - begin, 3u);
      for (std::size_t i = begin; i < end; ++i) ++seen[i];
      // The lock guards only the per-worker lists of begins; the item counters are atomic.
      std::lock_guard<std::mutex> guard(lock);
      begins[worker].push_back(begin);
    });
    for (std::size_t i = 0; i < items; ++i) EXPECT_EQ(seen[i], 1) << i;
    for (const auto& mine : begins) EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
  }
  EXPECT_EQ(RunningHelpers(), 0u);
}

TEST(ForEachChunk, AFailureStopsTheLoopAndIsThrownToTheCaller) {
  for (unsigned workers : {1u, 8u}) {
    std::atomic<std::size_t> calls{0};
    EXPECT_THROW(ForEachChunk(100000, 1, workers,
                              [&](unsigned, std::size_t begin, std::size_t) {
                                ++calls;
                                if (begin == 10) throw std::runtime_error("damaged");
                              }),
                 std::runtime_error);
    if (workers == 1) {
      // With one worker, chunks run in order, so begin 10 is the eleventh call (begins 0 to 10)
      // and nothing runs after it. With eight workers, others may already hold chunks, so only the
      // exception and the return to zero helpers are checked.
      EXPECT_EQ(calls.load(), 11u);  // nothing taken after it
    }
    EXPECT_EQ(RunningHelpers(), 0u);
  }
}

// Loops on many threads at once: together they never run more helpers than
// the budget, and each still does all of its work.
TEST(ForEachChunk, ConcurrentLoopsShareOneBudgetOfHelpers) {
  constexpr int kLoops = 6;
  std::atomic<unsigned> peak{0};
  std::atomic<std::size_t> done{0};
  std::vector<std::thread> callers;
  for (int l = 0; l < kLoops; ++l) {
    callers.emplace_back([&] {
      ForEachChunk(20000, 10, 64, [&](unsigned, std::size_t begin, std::size_t end) {
        // The compare-exchange loop raises peak to the current helper count and stops once peak is
        // already at least that high.
        unsigned now = RunningHelpers(), was = peak.load();
        while (now > was && !peak.compare_exchange_weak(was, now)) {
        }
        done += end - begin;
      });
    });
  }
  for (auto& t : callers) t.join();
  // Six loops of 20000 items each must account for all 120000 items.
  EXPECT_EQ(done.load(), kLoops * 20000u);
  EXPECT_LE(peak.load(), HelperBudget());
  EXPECT_EQ(RunningHelpers(), 0u);
}

TEST(WorkerCount, OnePerProcessorAtMostAndFewerForLittleWork) {
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  // From the expectations, 0 or 63 items with 64 give one worker, 128 give three (fewer on a
  // machine with fewer processors), and 2^20 give one per processor. The helper budget is one less
  // than the processor count.
  EXPECT_EQ(WorkerCount(0, 64), 1u);
  EXPECT_EQ(WorkerCount(63, 64), 1u);
  EXPECT_EQ(WorkerCount(128, 64), std::min(3u, processors));
  EXPECT_EQ(WorkerCount(1 << 20, 64), processors);
  EXPECT_EQ(HelperBudget(), processors - 1);
}

}  // namespace
}  // namespace ostrel
