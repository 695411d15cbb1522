#include "platform/memory_reuse.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvel {

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
  // Blocks up to this size come from the heap, not from a mapping of their
  // own that is unmapped when freed. The trim threshold holds for every arena
  // (the main heap and each thread's): an arena returns the free memory at
  // its top to the system only beyond twice that, so each may keep that much
  // for the next listing. Setting either turns off glibc's own adjustment.
  constexpr int kReusedBytes = 32 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kReusedBytes);
  mallopt(M_TRIM_THRESHOLD, 2 * kReusedBytes);
#endif
}

}  // namespace quorvel
