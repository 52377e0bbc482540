// The pool's contract, which every parallel stage relies on for results that do not depend on the
// number of threads: each block runs once and only once, whatever the threads and however unevenly
// the blocks take their time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "image/quantize/parallel_ranges.h"

using namespace colorquant;

namespace {

struct BlockCase {
    const char* name;
    size_t items;
    size_t blockSize;
    size_t maxWorkers;
    size_t threads;
    bool slowFirstBlocks;  // the first blocks take long, so that the others' shares are taken over
};

TEST(ForEachBlock, RunsEveryItemOnceWhateverTheThreads) {
    const BlockCase cases[] = {
        {"one block", 10, 64, 8, 4, false},
        {"blocks fewer than workers", 300, 100, 8, 8, false},
        {"uneven last block", 1001, 64, 4, 3, false},
        {"many blocks, two threads", 5000, 16, 8, 2, false},
        {"many blocks, one thread", 5000, 16, 8, 1, false},
        {"workers capped below threads", 4096, 32, 2, 8, false},
        {"slow first share, two threads", 640, 10, 8, 2, true},
        {"slow first share, five threads", 640, 10, 8, 5, true},
    };
    for (const BlockCase& test : cases) {
        SCOPED_TRACE(test.name);
        setWorkerThreads(test.threads);
        for (int round = 0; round < 20; ++round) {
            std::vector<std::atomic<int>> runs(test.items);
            std::atomic<size_t> highestWorker{0};
            forEachBlock(test.items, test.blockSize, test.maxWorkers, [&](size_t first, size_t last, size_t worker) {
                ASSERT_LE(last, test.items);
                ASSERT_EQ(first % test.blockSize, 0u);
                ASSERT_TRUE(last - first == test.blockSize || last == test.items);
                if (test.slowFirstBlocks && first < 4 * test.blockSize) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                for (size_t i = first; i < last; ++i) ++runs[i];
                size_t seen = highestWorker.load();
                while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) {
                }
            });
            size_t wrong = 0;
            for (const std::atomic<int>& count : runs) wrong += count.load() != 1;
            ASSERT_EQ(wrong, 0u) << "round " << round;
            EXPECT_LT(highestWorker.load(), std::min(test.maxWorkers, test.threads));
        }
    }
    setWorkerThreads(0);
}

// A call from inside a task cannot have the pool, which is busy: it runs alone, on the calling
// thread, and still covers every item.
TEST(ForEachBlock, RunsACallFromInsideATaskAlone) {
    setWorkerThreads(4);
    std::vector<std::atomic<int>> runs(64 * 100);
    forEachBlock(64, 1, 4, [&](size_t outer, size_t, size_t) {
        forEachBlock(100, 7, 4, [&](size_t first, size_t last, size_t worker) {
            EXPECT_EQ(worker, 0u);
            for (size_t i = first; i < last; ++i) ++runs[outer * 100 + i];
        });
    });
    size_t wrong = 0;
    for (const std::atomic<int>& count : runs) wrong += count.load() != 1;
    EXPECT_EQ(wrong, 0u);
    setWorkerThreads(0);
}

}  // namespace
