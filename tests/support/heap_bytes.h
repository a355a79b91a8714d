// The bytes the process holds in the heap now, from the allocator's own
// accounts: the sanitizer's allocator when it stands in for malloc, glibc's
// arena figures otherwise.  Differences of two readings on one thread, with
// nothing else allocating meanwhile, give what the code between them kept.
#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes its allocator has handed out
// and not had back (its public allocator interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace tessaloom::testing {

inline size_t HeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace tessaloom::testing
