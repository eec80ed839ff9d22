// The heap: trimming what the allocator keeps (glibc).
#include "platform/heap.h"

#include <malloc.h>

namespace ostrel {

void ReturnFreedMemory() { ::malloc_trim(0); }

}  // namespace ostrel
