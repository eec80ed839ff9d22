// The process's heap: giving freed memory back to the system. The allocator
// keeps what a large piece of work freed for its next requests, so a process
// that once held much (a large table built, a large transfer cut short) would
// go on looking as large as at its peak.
#pragma once

#include <cstddef>

namespace ostrel {

// Pieces of memory at least this large are worth giving back once freed.
inline constexpr std::size_t kLargeFree = std::size_t{1} << 20;

// Returns the heap's free pages to the system (where the allocator can).
void ReturnFreedMemory();

}  // namespace ostrel
