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

// What one allocation may cost beyond the bytes asked for, in the figures
// HeapBytesInUse gives: none for the sanitizer's count (the bytes asked
// for), glibc's chunk header and its rounding to 16 bytes otherwise.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kBytesBesideAnAllocation = 0;
#else
constexpr size_t kBytesBesideAnAllocation = 8 + 15;
#endif

inline size_t HeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace tessaloom::testing
