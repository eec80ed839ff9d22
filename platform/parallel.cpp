// The chunked worker loop and the process's budget of helper threads.
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

unsigned Processors() { return std::max(1u, std::thread::hardware_concurrency()); }

std::atomic<unsigned> g_running{0};

// One helper from the budget; false when it is spent.
bool TakeHelper() {
  unsigned now = g_running.load();
  while (now < HelperBudget())
    if (g_running.compare_exchange_weak(now, now + 1)) return true;
  return false;
}

}  // namespace

unsigned HelperBudget() {
  static const unsigned budget = Processors() - 1;
  return budget;
}

unsigned RunningHelpers() { return g_running.load(); }

unsigned WorkerCount(std::size_t items, std::size_t itemsPerThread) {
  const std::size_t wanted = items / std::max<std::size_t>(1, itemsPerThread) + 1;
  return static_cast<unsigned>(std::min<std::size_t>(Processors(), wanted));
}

void ForEachChunk(std::size_t items, std::size_t chunk, unsigned workers,
                  const std::function<void(unsigned worker, std::size_t begin, std::size_t end)>& work) {
  chunk = std::max<std::size_t>(1, chunk);
  std::atomic<std::size_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  auto run = [&](unsigned worker) {
    try {
      for (std::size_t begin; (begin = next.fetch_add(chunk)) < items;)
        work(worker, begin, std::min(items, begin + chunk));
    } catch (...) {
      std::lock_guard<std::mutex> guard(failureLock);
      if (!failure) failure = std::current_exception();
      next = items;  // the others take nothing more
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(workers);
    for (unsigned w = 1; w < workers && TakeHelper(); ++w) {
      try {
        helpers.emplace_back([&run, w] {
          run(w);
          --g_running;
        });
      } catch (const std::system_error&) {
        --g_running;
        break;  // the threads there are do the work
      }
    }
    run(0);
  }  // the helpers are joined
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ostrel
