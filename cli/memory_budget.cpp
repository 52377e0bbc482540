#include "memory_budget.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace colorquant {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// "123", "64K", "512M", "6G": bytes; 0 where the text is none of these.
uint64_t bytesOf(const char* text) {
    if (text == nullptr || *text < '0' || *text > '9') return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0) return 0;
    unsigned shift = 0;
    if (*end == 'K' || *end == 'k') shift = 10;
    if (*end == 'M' || *end == 'm') shift = 20;
    if (*end == 'G' || *end == 'g') shift = 30;
    if (shift != 0) ++end;
    if (*end != '\0' || value > (UINT64_MAX >> shift)) return 0;
    return uint64_t(value) << shift;
}

// A "Name:   123 kB" line of a /proc file, in bytes; 0 where it is missing.
uint64_t procField(const char* file, const char* name) {
    std::ifstream in(file);
    std::string line;
    const size_t length = std::strlen(name);
    while (std::getline(in, line)) {
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
            return std::strtoull(line.c_str() + length + 1, nullptr, 10) * 1024;
        }
    }
    return 0;
}

// A number alone in a file ("max" or nothing: none, 0).
uint64_t numberIn(const char* file) {
    std::ifstream in(file);
    std::string text;
    in >> text;
    return bytesOf(text.c_str());
}

uint64_t physicalLimit() {
    uint64_t available = procField("/proc/meminfo", "MemAvailable");
    const uint64_t groupMax = numberIn("/sys/fs/cgroup/memory.max");
    if (groupMax != 0) {
        const uint64_t used = numberIn("/sys/fs/cgroup/memory.current");
        const uint64_t left = groupMax > used ? groupMax - used : 0;
        available = available == 0 ? left : std::min(available, left);
    }
    return available == 0 ? UINT64_MAX : available / 4 * 3;
}

// Each thread's stack is address space too, mapped whole when the thread starts: as large as
// RLIMIT_STACK, or glibc's 32 MiB where that is unlimited.
uint64_t stackBytes() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 32 * kMiB;
    return limit.rlim_cur;
}

// For the allocator's own arenas and whatever the libraries map as they start.
constexpr uint64_t kAddressSpaceMargin = 64 * kMiB;

uint64_t addressSpaceLimit(int threads) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    const uint64_t mapped = procField("/proc/self/status", "VmSize");
    const uint64_t reserved = mapped + uint64_t(threads) * stackBytes() + kAddressSpaceMargin;
    return limit.rlim_cur > reserved ? limit.rlim_cur - reserved : 0;
}

}  // namespace

void keepAllocatorWithinAddressSpace() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    // glibc gives each thread that allocates an arena of its own, up to eight per processor, each
    // reserving 64 MiB of address space at once: under RLIMIT_AS those reservations, not the
    // pictures, would exhaust it. Two arenas keep most threads from waiting on one lock.
    ::mallopt(M_ARENA_MAX, 2);
}

uint64_t batchMemoryBudget(int threads) {
    if (const uint64_t set = bytesOf(std::getenv("COLORQUANT_MEMORY_LIMIT")); set != 0) return set;
    return std::min(physicalLimit(), addressSpaceLimit(threads));
}

uint64_t memoryClaimOf(uint64_t pixels, uint64_t fileBytes) {
    constexpr uint64_t kBytesPerPixel = 8;
    constexpr uint64_t kFixedBytes = 4 * kMiB;
    return pixels * kBytesPerPixel + fileBytes + kFixedBytes;
}

size_t MemoryGate::enter(size_t ticket, uint64_t bytes) {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return ticket == nextTicket_ && (inFlight_ == 0 || claimed_ + bytes <= budget_); });
    ++nextTicket_;
    claimed_ += bytes;
    ++inFlight_;
    changed_.notify_all();
    return inFlight_;
}

void MemoryGate::leave(uint64_t bytes) {
    {
        const std::lock_guard hold(lock_);
        claimed_ -= bytes;
        --inFlight_;
    }
    changed_.notify_all();
}

}  // namespace colorquant
