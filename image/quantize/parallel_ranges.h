// Splitting work over threads. The ranges depend only on the amount of work, never on the
// machine, and callers combine per-worker results with exact integer sums or per-block slots,
// so whatever the thread count every result comes out bit for bit the same.
#pragma once

#include <cstddef>
#include <functional>

namespace colorquant {

// Caps the threads forEachBlock uses from now on, the caller's among them; 0 (the default)
// means one per processor this process may run on, as counted at the first call.
void setWorkerThreads(size_t count);

// While one lives, the forEachBlock calls of this thread run on it alone.
class OneThreadOnly {
public:
    OneThreadOnly();
    ~OneThreadOnly();
    OneThreadOnly(const OneThreadOnly&) = delete;
    OneThreadOnly& operator=(const OneThreadOnly&) = delete;
};

// While one lives, the forEachBlock calls of this thread use at most count threads (0: no cap
// of its own), whatever setWorkerThreads allows the whole program: a caller's own limit for
// one call. Caps held at once give the least of them.
class ThreadCap {
public:
    explicit ThreadCap(size_t count);
    ~ThreadCap();
    ThreadCap(const ThreadCap&) = delete;
    ThreadCap& operator=(const ThreadCap&) = delete;

private:
    size_t before_;
};

// Runs work(first, last, worker) on consecutive ranges of at most blockSize items covering
// [0, itemCount), spread over up to maxWorkers threads, the caller's among them; worker lies
// below maxWorkers.
// Returns once every range has run; an exception from work is passed on. If a thread cannot
// be started, the others take over its share; so they do if work throws std::bad_alloc on a
// thread other than the caller's, and the caller runs that range again. work must therefore
// leave nothing of a range it could not finish for lack of memory outside that range's own
// results, which the second run replaces.
void forEachBlock(size_t itemCount, size_t blockSize, size_t maxWorkers,
                  const std::function<void(size_t first, size_t last, size_t worker)>& work);

// How many threads forEachBlock would use now for this work (fewer if some cannot be started).
size_t workersFor(size_t itemCount, size_t blockSize, size_t maxWorkers);

inline size_t blockCountOf(size_t itemCount, size_t blockSize) { return (itemCount + blockSize - 1) / blockSize; }

}  // namespace colorquant
