// The histogram against one counted the plain way. Pictures reach it by different roads,
// colors counted one by one or cells alone, one worker or many, and every road must give the
// same cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "image/quantize/color_histogram.h"
#include "image/quantize/parallel_ranges.h"
#include "support/rgb.h"

using namespace colorquant;

namespace {

uint32_t colorKey(Pixel color) { return uint32_t{color.red} << 16 | uint32_t{color.green} << 8 | color.blue; }

// The cells as the header describes them, from the pixels sorted by coarse cell and color.
ColorHistogram plainHistogram(const std::vector<Pixel>& pixels, size_t exactCellLimit) {
    std::vector<uint64_t> order;
    order.reserve(pixels.size());
    for (const Pixel color : pixels) order.push_back(uint64_t{coarseCellOf(color)} << 24 | colorKey(color));
    std::sort(order.begin(), order.end());
    ColorHistogram histogram;
    std::vector<ColorCell> exact;
    for (const uint64_t key : order) {
        const uint32_t coarse = static_cast<uint32_t>(key >> 24);
        const uint32_t color[3] = {static_cast<uint32_t>(key >> 16) & 0xff, static_cast<uint32_t>(key >> 8) & 0xff,
                                   static_cast<uint32_t>(key) & 0xff};
        if (histogram.occupiedCoarse.empty() || histogram.occupiedCoarse.back() != coarse) {
            histogram.occupiedCoarse.push_back(coarse);
            histogram.occupiedCount.push_back(0);
            histogram.cells.emplace_back();
        }
        if (exact.empty() || exact.back().mean[0] != color[0] || exact.back().mean[1] != color[1] ||
            exact.back().mean[2] != color[2] || histogram.occupiedCount.back() == 0) {
            exact.emplace_back();
            for (size_t c = 0; c < 3; ++c) exact.back().mean[c] = color[c];
        }
        ++histogram.occupiedCount.back();
        for (ColorCell* cell : {&histogram.cells.back(), &exact.back()}) {
            ++cell->count;
            for (size_t c = 0; c < 3; ++c) cell->sum[c] += color[c];
        }
    }
    histogram.exactColors = histogram.occupiedCoarse.size() <= exactCellLimit;
    if (histogram.exactColors) histogram.cells = exact;
    for (ColorCell& cell : histogram.cells) {
        for (size_t c = 0; c < 3; ++c) cell.mean[c] = static_cast<double>(cell.sum[c]) / static_cast<double>(cell.count);
    }
    return histogram;
}

std::vector<Pixel> noise(size_t count, uint32_t spread, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> channel(0, static_cast<int>(spread) - 1);
    std::vector<Pixel> pixels(count);
    for (Pixel& pixel : pixels) pixel = rgb(channel(random), channel(random), channel(random));
    return pixels;
}

// How many cells of two lists of the same length differ in count, sums or means.
size_t differingCells(const std::vector<ColorCell>& cells, const std::vector<ColorCell>& expected) {
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const ColorCell& a = cells[i];
        const ColorCell& b = expected[i];
        bool same = a.count == b.count;
        for (size_t c = 0; c < 3; ++c) same = same && a.sum[c] == b.sum[c] && a.mean[c] == b.mean[c];
        differing += !same;
    }
    return differing;
}

struct HistogramCase {
    const char* name;
    std::vector<Pixel> pixels;
    size_t exactCellLimit = kExactCountCellLimit;
};

TEST(ColorHistogram, MatchesThePlainCount) {
    // Noise of n values per channel over a cube of n / 4 cells a side. One worker takes
    // 2^19 pixels; every 256th pixel is looked at before choosing how to count; pictures of at
    // most 2^14 pixels are sorted instead.
    const std::vector<HistogramCase> cases = {
        {"one color", std::vector<Pixel>(1000, rgb(7, 200, 99))},
        {"a small picture sorted", noise(16384, 60, 10)},
        {"a small picture sorted, too many cells to count colors", noise(12000, 256, 11), 2000},
        {"just too large to be sorted", noise(16385, 60, 12)},
        {"few cells, one worker", noise(50000, 40, 1)},
        {"few cells, many workers", noise(1200000, 80, 2)},
        {"few cells, though many in the sample", noise(2600000, 96, 3)},
        {"many cells, one worker", noise(60000, 256, 4)},
        {"many cells only once the workers' shares are joined", noise(800000, 120, 5)},
        {"too many cells for one worker to count colors", noise(1000000, 256, 6)},
        {"many cells in the sample", noise(1500000, 256, 7)},
        {"more cells, counted one by one when asked", noise(60000, 120, 8), kMaxExactCountCellLimit},
        {"too many cells even so", noise(200000, 256, 9), kMaxExactCountCellLimit},
    };
    for (const HistogramCase& test : cases) {
        SCOPED_TRACE(test.name);
        const ColorHistogram expected = plainHistogram(test.pixels, test.exactCellLimit);
        const ColorHistogram histogram = buildColorHistogram(test.pixels, test.exactCellLimit);
        EXPECT_EQ(histogram.exactColors, expected.exactColors);
        EXPECT_EQ(histogram.occupiedCoarse, expected.occupiedCoarse);
        EXPECT_EQ(histogram.occupiedCount, expected.occupiedCount);
        ASSERT_EQ(histogram.cells.size(), expected.cells.size());
        EXPECT_EQ(differingCells(histogram.cells, expected.cells), 0u);
    }
}

// Merging many cells, split into blocks over several threads: every merged cell holds exactly
// the cells that name it, none is empty, they are at most the limit, and any number of threads
// gives the same cells.
TEST(MergedCells, HoldTheirCellsAndComeOutTheSameWithAnyNumberOfThreads) {
    struct MergeCase {
        const char* name;
        std::vector<Pixel> pixels;
        size_t limit;
    };
    const MergeCase cases[] = {
        {"coarse cells", noise(1500000, 256, 11), 32768},
        {"exact colors", noise(1200000, 64, 12), 8192},
        {"exact colors, few merged", noise(1200000, 64, 13), 40},
    };
    for (const MergeCase& test : cases) {
        SCOPED_TRACE(test.name);
        const ColorHistogram histogram = buildColorHistogram(test.pixels, kMaxExactCountCellLimit);
        const std::vector<ColorCell>& cells = histogram.cells;
        ASSERT_GT(cells.size(), size_t{100000});
        const uint32_t finest = histogram.exactColors ? 24 : 3 * kCellBits;
        setWorkerThreads(1);
        const MergedCells alone = mergeCells(cells, test.limit, finest);
        ASSERT_FALSE(alone.cells.empty());
        EXPECT_LE(alone.cells.size(), test.limit);
        std::vector<ColorCell> held(alone.cells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            ColorCell& into = held.at(alone.mergedOf[i]);
            into.count += cells[i].count;
            for (size_t c = 0; c < 3; ++c) into.sum[c] += cells[i].sum[c];
        }
        size_t wrong = 0;
        for (size_t m = 0; m < held.size(); ++m) {
            bool same = held[m].count != 0 && held[m].count == alone.cells[m].count;
            for (size_t c = 0; c < 3; ++c) same = same && held[m].sum[c] == alone.cells[m].sum[c];
            wrong += !same;
        }
        EXPECT_EQ(wrong, 0u);
        // Coarsening the merged cells gives what merging them again would.
        for (const size_t coarser : {test.limit / 4, size_t{2}}) {
            SCOPED_TRACE("coarsened to " + std::to_string(coarser));
            const MergedCells again = mergeCells(alone.cells, coarser, alone.bits);
            const MergedCells coarse = coarsenCells(alone, coarser);
            EXPECT_EQ(coarse.bits, again.bits);
            EXPECT_EQ(coarse.mergedOf, again.mergedOf);
            ASSERT_EQ(coarse.cells.size(), again.cells.size());
            EXPECT_EQ(differingCells(coarse.cells, again.cells), 0u);
            EXPECT_EQ(coarse.boxKeys, again.boxKeys);
        }
        for (const size_t threads : {size_t{2}, size_t{4}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            setWorkerThreads(threads);
            const MergedCells shared = mergeCells(cells, test.limit, finest);
            EXPECT_EQ(shared.bits, alone.bits);
            EXPECT_EQ(shared.mergedOf, alone.mergedOf);
            ASSERT_EQ(shared.cells.size(), alone.cells.size());
            EXPECT_EQ(differingCells(shared.cells, alone.cells), 0u);
        }
        setWorkerThreads(0);
    }
}

}  // namespace
