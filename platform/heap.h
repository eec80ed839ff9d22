// The process's heap: giving freed memory back to the system. The allocator
// keeps what a large piece of work freed for its next requests, so a server
// that once built a large table would stay that large for its whole life.
#pragma once

#include <cstddef>

namespace ostrel {

// Pieces of memory at least this large are worth giving back once freed.
inline constexpr std::size_t kLargeFree = std::size_t{1} << 20;

// Returns the heap's free pages to the system (where the allocator can).
void GiveFreeMemoryBack();

}  // namespace ostrel
