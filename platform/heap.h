// The process's heap, as the system sees it.
#pragma once

namespace ostrel {

// Gives memory the process has freed back to the system. The allocator keeps
// freed pages for later use, so without this a process that held much for a
// while (a large transfer cut short) goes on looking as large as at its peak.
void ReturnFreedMemory();

}  // namespace ostrel
