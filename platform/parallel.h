// Work spread over the processors: one loop that hands out the chunks of a
// range to a few threads as they come free. Reading many small files is the
// work it is made for: the kernel serves reads on every processor at once.
//
// Helper threads come from one budget per process, a helper fewer than there
// are processors, so loops that run at the same time share the processors
// rather than multiply threads: a loop that finds the budget spent runs on
// its calling thread alone.
#pragma once

#include <cstddef>
#include <functional>

namespace ostrel {

// The threads a loop over `items` should use: one per processor, and fewer
// when there is little work (one per `itemsPerThread` items), at least 1.
unsigned WorkerCount(std::size_t items, std::size_t itemsPerThread);

// Calls work(worker, begin, end) for every chunk [begin, end) of [0, items),
// `chunk` items each (the last may be shorter), on up to `workers` threads:
// the calling thread is worker 0, each helper has its own number below
// `workers`, and each thread takes the next chunk when it is done with its
// last, so one thread's chunks come in ascending order. Returns when every
// chunk is done. The first exception of any call stops the threads from
// taking further chunks and is thrown again here.
void ForEachChunk(std::size_t items, std::size_t chunk, unsigned workers,
                  const std::function<void(unsigned worker, std::size_t begin, std::size_t end)>& work);

// The helper threads running now, over all loops (for tests).
unsigned RunningHelpers();
// The most helpers that may run at once.
unsigned HelperBudget();

}  // namespace ostrel
