#include "image/quantize/parallel_ranges.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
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

// Threads kept from one call of forEachBlock to the next: many calls are short, a round of
// k-means for instance, and starting threads anew would cost them more than their work.
class WorkerPool {
public:
    static WorkerPool& instance() {
        static WorkerPool pool;
        return pool;
    }

    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    // Held by the one caller that uses the pool at a time; another call, from inside a task or
    // from a second thread of the program, starts threads of its own.
    std::mutex& user() { return user_; }

    // Runs task(1) to task(helpers) on pooled threads, as many of them as could be started,
    // and task(0) on this one; returns when all are done.
    void run(size_t helpers, const std::function<void(size_t)>& task) {
        while (threads_.size() < helpers) {
            try {
                threads_.emplace_back([this, index = threads_.size()] { serve(index); });
            } catch (const std::system_error&) {
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        {
            std::lock_guard lock(mutex_);
            task_ = &task;
            wanted_ = std::min(helpers, threads_.size());
            remaining_ = wanted_;
            ++generation_;
        }
        wake_.notify_all();
        task(0);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return remaining_ == 0; });
        task_ = nullptr;
    }

private:
    void serve(size_t index) {
        uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            if (index >= wanted_) continue;
            const std::function<void(size_t)>* task = task_;
            lock.unlock();
            (*task)(index + 1);
            lock.lock();
            if (--remaining_ == 0) done_.notify_all();
        }
    }

    std::mutex user_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    const std::function<void(size_t)>* task_ = nullptr;
    size_t wanted_ = 0;
    size_t remaining_ = 0;
    uint64_t generation_ = 0;
    bool stopping_ = false;
};

void spawnAndRun(size_t workers, const std::function<void(size_t)>& runBlocks) {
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
}

std::atomic<size_t> workerThreadLimit{0};

}  // namespace

void setWorkerThreads(size_t count) { workerThreadLimit = count; }

size_t workerCountFor(size_t itemCount, size_t blockSize, size_t maxWorkers) {
    static const size_t usable = usableProcessors();
    const size_t limit = workerThreadLimit.load();
    const size_t processors = limit != 0 ? limit : usable;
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

    if (workers == 1) {
        runBlocks(0);
    } else if (WorkerPool& pool = WorkerPool::instance(); pool.user().try_lock()) {
        const std::lock_guard user(pool.user(), std::adopt_lock);
        pool.run(workers - 1, runBlocks);
    } else {
        spawnAndRun(workers, runBlocks);
    }
    if (failure) std::rethrow_exception(failure);
}
