// How much memory a batch may hold at once, and the inputs let in within it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace colorquant {

// The bytes the inputs in flight may claim together: three quarters of the memory available
// when the batch starts (MemAvailable, and the control group's limit where it is lower), or the
// address space RLIMIT_AS leaves beside what is mapped already and the threads' stacks, whichever
// is lower. COLORQUANT_MEMORY_LIMIT (bytes, or with a K, M or G after them) sets it instead.
uint64_t batchMemoryBudget(int threads);

// Where RLIMIT_AS is set, keeps the allocator from reserving address space for each thread.
// Called before any thread starts.
void keepAllocatorWithinAddressSpace();

// What working on one input may hold at its peak: the decoded picture and its copies as the
// quantizer and the PNG encoder take them, about eight bytes a pixel, beside the file's bytes
// where its format is read whole.
uint64_t memoryClaimOf(uint64_t pixels, uint64_t fileBytes);

// Lets inputs in, in the order of their tickets (0, 1, 2...), while the bytes they claim fit in
// the budget together. An input that claims more than the whole budget is let in alone.
class MemoryGate {
public:
    explicit MemoryGate(uint64_t budget) : budget_(budget) {}

    // Waits for ticket's turn and for room for bytes; returns how many inputs are then in flight,
    // this one included.
    size_t enter(size_t ticket, uint64_t bytes);
    void leave(uint64_t bytes);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    uint64_t budget_;
    uint64_t claimed_ = 0;
    size_t inFlight_ = 0;
    size_t nextTicket_ = 0;
};

}  // namespace colorquant
