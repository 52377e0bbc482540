#include "image/parallel_ranges.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace {

// The processors this process may run on: fewer than the machine has when it is confined to
// some of them (taskset, a container's cpuset), where more threads would only queue.
size_t usableProcessors() {
#ifdef __linux__
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<size_t>(count);
    }
#endif
    return std::max<size_t>(std::thread::hardware_concurrency(), 1);
}

}  // namespace

size_t workerCountFor(size_t itemCount, size_t blockSize, size_t maxWorkers) {
    static const size_t processors = usableProcessors();
    const size_t blocks = blockCountOf(itemCount, std::max<size_t>(blockSize, 1));
    return std::max<size_t>(std::min({blocks, processors, maxWorkers}), 1);
}

void forEachBlock(size_t itemCount, size_t blockSize, size_t maxWorkers,
                  const std::function<void(size_t, size_t, size_t)>& work) {
    if (itemCount == 0) return;
    blockSize = std::max<size_t>(blockSize, 1);
    const size_t blocks = blockCountOf(itemCount, blockSize);
    const size_t workers = workerCountFor(itemCount, blockSize, maxWorkers);

    // Blocks are handed out one at a time, so a slow thread never holds up the others.
    std::atomic<size_t> nextBlock{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    auto runBlocks = [&](size_t worker) {
        try {
            for (size_t block = nextBlock++; block < blocks && !failed; block = nextBlock++) {
                const size_t first = block * blockSize;
                work(first, std::min(itemCount, first + blockSize), worker);
            }
        } catch (...) {
            if (!failed.exchange(true)) failure = std::current_exception();
        }
    };

    std::vector<std::thread> threads;
    try {
        threads.reserve(workers - 1);
        for (size_t worker = 1; worker < workers; ++worker) threads.emplace_back(runBlocks, worker);
    } catch (const std::system_error&) {
        // Fewer threads than planned: those running, and this one, share all the blocks.
    } catch (const std::bad_alloc&) {
    }
    runBlocks(0);
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}
