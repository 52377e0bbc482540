#include "image/png_write/unfinished_files.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace colorquant {

namespace {

// A slot goes free -> filling (its name being copied) -> live, and back to free when the write
// is done; a handler takes live -> removing, after which the writer leaves it alone, so that a
// name is never changed under the handler that unlinks it.
enum SlotState : int { kFree, kFilling, kLive, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler may only use lock-free atomics");

// Far more than the writes a program has under way at once (one a worker thread); static, so
// that the handler touches no memory that could be freed under it. Set at compile time, so that
// its megabyte lies in zeroed pages that stay untouched until a write uses its slot, instead of
// being written through at every start of the program.
constexpr int kSlots = 256;
constinit Slot slots[kSlots];

}  // namespace

UnfinishedFile::UnfinishedFile(const char* path) noexcept {
    const size_t length = std::strlen(path);
    if (length >= PATH_MAX) return;
    for (int at = 0; at < kSlots; ++at) {
        int expected = kFree;
        if (!slots[at].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
        std::memcpy(slots[at].path, path, length + 1);
        slots[at].state.store(kLive, std::memory_order_release);
        slot_ = at;
        return;
    }
}

UnfinishedFile::~UnfinishedFile() {
    if (slot_ < 0) return;
    int expected = kLive;
    slots[slot_].state.compare_exchange_strong(expected, kFree, std::memory_order_acq_rel);
}

void removeUnfinishedFiles() noexcept {
    for (Slot& slot : slots) {
        int expected = kLive;
        if (slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acq_rel)) ::unlink(slot.path);
    }
}

}  // namespace colorquant
