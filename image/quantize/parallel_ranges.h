// Splitting work over threads. The ranges depend only on the amount of work, never on the
// machine, and callers combine per-worker results with exact integer sums or per-block slots,
// so whatever the thread count every result comes out bit for bit the same.
#pragma once

#include <cstddef>
#include <functional>

// Caps the threads forEachBlock uses from now on, the caller's among them; 0 (the default)
// means one per processor this process may run on, as counted at the first call.
void setWorkerThreads(size_t count);

// How many workers forEachBlock uses for this much work: worker indices lie below it.
size_t workerCountFor(size_t itemCount, size_t blockSize, size_t maxWorkers);

// Runs work(first, last, worker) on consecutive ranges of at most blockSize items covering
// [0, itemCount), spread over up to workerCountFor(...) threads, the caller's among them.
// Returns once every range has run; an exception from work is passed on. If a thread cannot
// be started, the others take over its share.
void forEachBlock(size_t itemCount, size_t blockSize, size_t maxWorkers,
                  const std::function<void(size_t first, size_t last, size_t worker)>& work);

inline size_t blockCountOf(size_t itemCount, size_t blockSize) { return (itemCount + blockSize - 1) / blockSize; }
