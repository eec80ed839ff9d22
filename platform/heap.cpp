// Giving freed heap memory back to the system.
#include "platform/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ostrel {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  // glibc keeps freed pages in its arenas, one per thread that allocated;
  // this releases the free pages of every arena, not only the top of the main one.
  ::malloc_trim(0);
#endif
}

}  // namespace ostrel
