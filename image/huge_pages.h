// Large picture buffers are written once, right after they are allocated. With ordinary 4 KB
// pages the first write to each page is a page fault, and for a picture of tens of megabytes
// those faults cost several times more than the decoding itself. Header-only, so that every
// layer that allocates pixels may use it.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace colorquant {

// Asks the kernel to back the not yet touched memory [data, data + bytes) with huge pages where
// it can. Only a hint: it changes no contents, and does nothing where huge pages are not
// available or the buffer is small.
inline void adviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePageBytes = uintptr_t{1} << 21;
    // Below this the faults are too few to matter.
    constexpr size_t kMinAdvisedBytes = size_t{4} << 20;
    if (data == nullptr || bytes < kMinAdvisedBytes) return;
    // Only whole huge pages inside the buffer: the advice must not reach memory it does not own.
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const uintptr_t last = (start + bytes) & ~(kHugePageBytes - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// Gives back to the kernel the memory of the whole huge pages inside [data, data + bytes), which
// the caller will neither read nor need again: a buffer read from its end while its contents go
// elsewhere then holds only what is still to be read. The pages read as zeros afterwards; the
// buffer stays the caller's, to be freed as usual. Does nothing elsewhere than on Linux.
inline void releasePages([[maybe_unused]] const void* data, [[maybe_unused]] size_t bytes) {
#if defined(__linux__)
    constexpr uintptr_t kHugePageBytes = uintptr_t{1} << 21;
    if (data == nullptr) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const uintptr_t last = (start + bytes) & ~(kHugePageBytes - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#endif
}

// Hands the memory freed so far back to the kernel before a buffer of nextBytes is made. The C
// library keeps what a large buffer freed to serve later requests from it, and a buffer of the
// next stage, made of fresh pages, then adds to the resident peak on top of the freed one. Only
// for a large next buffer, and only where the peak matters more than the time: memory handed
// back is faulted in again when next needed, which costs a caller that quantizes picture after
// picture in one process about a tenth of a large picture's time.
inline void returnFreedMemory([[maybe_unused]] size_t nextBytes) {
#if defined(__GLIBC__)
    constexpr size_t kMinNextBytes = size_t{4} << 20;
    if (nextBytes >= kMinNextBytes) malloc_trim(0);
#endif
}

}  // namespace colorquant
