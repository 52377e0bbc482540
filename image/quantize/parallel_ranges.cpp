#include "image/quantize/parallel_ranges.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace colorquant {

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

// The work of a pooled thread needs little stack; the default of several megabytes per thread
// only eats into the address space of programs that run under a limit.
constexpr size_t kHelperStackBytes = size_t{256} << 10;

// How long a thread waits awake, for the next task or for the others to finish theirs, before
// it goes to sleep.
constexpr std::chrono::microseconds kAwaitTime{50};

// A hint to the processor that this thread is waiting in a loop.
inline void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Threads kept from one call of forEachBlock to the next: many calls are short, a round of
// k-means for instance, and starting threads anew would cost them more than their work.
// A pool is never destroyed, so its threads are never joined, not even at exit: a process
// that forked has none of them, and joining them there would fail.
class WorkerPool {
public:
    // Runs task(0) on this thread and task(1) to task(helpers) on pooled threads, as many of
    // them as could be started and woke up before task(0) returned; returns when every one
    // that began is done. task(0) must therefore do whatever the others have not: forEachBlock's
    // takes every block no thread has taken yet. A sleeping thread can take tens of
    // microseconds to wake, longer than many a short call's whole work, and one that wakes too
    // late to be of use is not waited for.
    void run(size_t helpers, const std::function<void(size_t)>& task) {
        while (started_ < helpers && startThread()) {
        }
        {
            std::lock_guard lock(mutex_);
            task_ = &task;
            wanted_ = std::min(helpers, started_);
            generation_.store(generation_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        }
        wake_.notify_all();
        task(0);
        {
            std::lock_guard lock(mutex_);
            task_ = nullptr;
        }
        // The others are most often about to finish: sleeping now would only cost the time
        // this thread takes to wake up again.
        awaitQuiet();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return running_.load(std::memory_order_relaxed) == 0; });
    }

    // Held by the one caller that uses the pool at a time.
    std::mutex& user() { return user_; }

    WorkerPool* forgottenBefore = nullptr;  // the pools a fork left behind, kept reachable

private:
    struct Start {
        WorkerPool* pool;
        size_t index;
    };

    bool startThread() {
        Start* start = new (std::nothrow) Start{this, started_};
        if (start == nullptr) return false;
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) {
            delete start;
            return false;
        }
        pthread_attr_setstacksize(&attributes, kHelperStackBytes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        const bool started = pthread_create(&thread, &attributes, &WorkerPool::serveThread, start) == 0;
        pthread_attr_destroy(&attributes);
        if (!started) {
            delete start;
            return false;
        }
        ++started_;
        return true;
    }

    static void* serveThread(void* argument) {
        const Start start = *static_cast<Start*>(argument);
        delete static_cast<Start*>(argument);
        start.pool->serve(start.index);
        return nullptr;
    }

    [[noreturn]] void serve(size_t index) {
        uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (generation_.load(std::memory_order_relaxed) == seen) {
                lock.unlock();
                awaitNextTask(seen);
                lock.lock();
            }
            wake_.wait(lock, [&] { return generation_.load(std::memory_order_relaxed) != seen; });
            seen = generation_.load(std::memory_order_relaxed);
            if (index >= wanted_ || task_ == nullptr) continue;
            const std::function<void(size_t)>* task = task_;
            running_.fetch_add(1, std::memory_order_relaxed);
            lock.unlock();
            (*task)(index + 1);
            lock.lock();
            if (running_.fetch_sub(1, std::memory_order_relaxed) == 1) done_.notify_all();
        }
    }

    // Calls often come in quick runs, a round of k-means after another, and a thread that has
    // gone to sleep takes tens of microseconds to wake up again, as long as a round's whole
    // work. So a thread that has finished looks out for the next task for a short while before
    // it sleeps.
    void awaitNextTask(uint64_t seen) const {
        awaitBriefly([&] { return generation_.load(std::memory_order_relaxed) != seen; });
    }

    void awaitQuiet() const {
        awaitBriefly([&] { return running_.load(std::memory_order_relaxed) == 0; });
    }

    template <typename Condition>
    static void awaitBriefly(Condition done) {
        const auto until = std::chrono::steady_clock::now() + kAwaitTime;
        while (!done()) {
            for (int i = 0; i < 32; ++i) pauseBriefly();
            if (std::chrono::steady_clock::now() > until) return;
        }
    }

    std::mutex user_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    size_t started_ = 0;
    const std::function<void(size_t)>* task_ = nullptr;
    size_t wanted_ = 0;
    std::atomic<size_t> running_{0};  // pooled threads inside the current task, changed under mutex_
    std::atomic<uint64_t> generation_{0};
};

std::atomic<WorkerPool*> currentPool{nullptr};
WorkerPool* forgottenPools = nullptr;

// In the child of a fork only the forking thread lives on: the pool's threads, and any lock
// they held, stayed in the parent. The child leaves that pool untouched and starts its own.
void forgetPoolAfterFork() {
    WorkerPool* pool = currentPool.load(std::memory_order_relaxed);
    if (pool == nullptr) return;
    pool->forgottenBefore = forgottenPools;
    forgottenPools = pool;
    currentPool.store(nullptr, std::memory_order_relaxed);
}

// The pool, made at first use; null if there is no memory for it.
WorkerPool* pool() {
    WorkerPool* pool = currentPool.load(std::memory_order_acquire);
    if (pool != nullptr) return pool;
    static const bool forgetsAfterFork = pthread_atfork(nullptr, nullptr, forgetPoolAfterFork) == 0;
    if (!forgetsAfterFork) return nullptr;
    WorkerPool* fresh = new (std::nothrow) WorkerPool;
    if (fresh == nullptr) return nullptr;
    if (!currentPool.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) {
        delete fresh;  // another thread made one first; this one never started a thread
        return pool;
    }
    return fresh;
}

// Each pooled thread that allocates memory gets an arena of its own from the C library, which
// reserves 64 MiB of address space and maps twice that while it is made. Under a limit on the
// address space (ulimit -v) those reservations, not the memory used, run a process out: the
// threads are then as many as leave room for them.
constexpr uint64_t kAddressSpacePerThread = uint64_t{256} << 20;

size_t threadsTheAddressSpaceAllows() {
#ifdef __linux__
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    // The first field of statm is the size of the address space in use, in pages.
    const int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0) return 1;
    char text[64] = {};
    const ssize_t length = read(file, text, sizeof text - 1);
    close(file);
    if (length <= 0) return 1;
    const uint64_t used = std::strtoull(text, nullptr, 10) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    if (used >= limit.rlim_cur) return 1;
    return static_cast<size_t>(std::min<uint64_t>(1 + (limit.rlim_cur - used) / kAddressSpacePerThread, SIZE_MAX));
#else
    return SIZE_MAX;
#endif
}

std::atomic<size_t> workerThreadLimit{0};
thread_local size_t oneThreadScopes = 0;
thread_local size_t threadCapOfCaller = 0;  // 0: none

}  // namespace

void setWorkerThreads(size_t count) { workerThreadLimit = count; }

OneThreadOnly::OneThreadOnly() { ++oneThreadScopes; }
OneThreadOnly::~OneThreadOnly() { --oneThreadScopes; }

ThreadCap::ThreadCap(size_t count) : before_(threadCapOfCaller) {
    if (count != 0 && (threadCapOfCaller == 0 || count < threadCapOfCaller)) threadCapOfCaller = count;
}
ThreadCap::~ThreadCap() { threadCapOfCaller = before_; }

namespace {

// How many workers forEachBlock uses for this much work now.
size_t workerCountFor(size_t itemCount, size_t blockSize, size_t maxWorkers) {
    if (oneThreadScopes != 0) return 1;
    static const size_t usable = usableProcessors();
    const size_t limit = workerThreadLimit.load();
    size_t processors = limit != 0 ? limit : usable;
    if (threadCapOfCaller != 0) processors = std::min(processors, threadCapOfCaller);
    const size_t blocks = blockCountOf(itemCount, std::max<size_t>(blockSize, 1));
    const size_t wanted = std::min({blocks, processors, maxWorkers});
    if (wanted <= 1) return 1;
    return std::max<size_t>(std::min(wanted, threadsTheAddressSpaceAllows()), 1);
}

}  // namespace

size_t workersFor(size_t itemCount, size_t blockSize, size_t maxWorkers) {
    return workerCountFor(itemCount, std::max<size_t>(blockSize, 1), maxWorkers);
}

void forEachBlock(size_t itemCount, size_t blockSize, size_t maxWorkers,
                  const std::function<void(size_t, size_t, size_t)>& work) {
    if (itemCount == 0) return;
    blockSize = std::max<size_t>(blockSize, 1);
    const size_t blocks = blockCountOf(itemCount, blockSize);
    const size_t workers = workerCountFor(itemCount, blockSize, maxWorkers);
    auto runBlock = [&](size_t block, size_t worker) {
        const size_t first = block * blockSize;
        work(first, std::min(itemCount, first + blockSize), worker);
    };
    WorkerPool* const threads = workers > 1 ? pool() : nullptr;
    // The pool serves one caller at a time; another, from a second thread of the program or
    // from inside a task, works alone.
    std::unique_lock<std::mutex> user;
    if (threads != nullptr) user = std::unique_lock(threads->user(), std::try_to_lock);
    if (!user.owns_lock()) {
        for (size_t block = 0; block < blocks; ++block) runBlock(block, 0);
        return;
    }

    // Each thread first takes the blocks of a share of its own, one at a time: calls that come
    // again and again over the same items, as the rounds of k-means do, then find most blocks'
    // data in the cache of the thread that had them last time. A thread done with its share
    // takes what is left of the others', so a slow thread never holds up the rest. A pooled
    // thread that runs out of memory hands its block back and stops, as if it had never
    // started; this thread runs the blocks handed back once the others are done.
    std::vector<uint8_t> handedBack(blocks, 0);
    std::vector<std::atomic<size_t>> nextInShare(workers);
    for (size_t w = 0; w < workers; ++w) nextInShare[w] = w * blocks / workers;
    auto shareEnd = [&](size_t w) { return (w + 1) * blocks / workers; };
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    auto runBlocks = [&](size_t worker) {
        for (size_t turn = 0; turn < workers; ++turn) {
            const size_t share = (worker + turn) % workers;
            for (size_t block = nextInShare[share]++; block < shareEnd(share) && !failed; block = nextInShare[share]++) {
                try {
                    runBlock(block, worker);
                } catch (const std::bad_alloc&) {
                    if (worker != 0) {
                        handedBack[block] = 1;
                        return;
                    }
                    if (!failed.exchange(true)) failure = std::current_exception();
                } catch (...) {
                    if (!failed.exchange(true)) failure = std::current_exception();
                }
            }
        }
    };
    threads->run(workers - 1, runBlocks);
    if (failure) std::rethrow_exception(failure);
    for (size_t block = 0; block < blocks; ++block) {
        if (handedBack[block] != 0) runBlock(block, 0);
    }
}

}  // namespace colorquant
