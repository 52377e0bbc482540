#include "image/quantize/color_histogram.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <utility>
#include <vector>

#include "image/huge_pages.h"
#include "image/pixel_limit.h"
#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

// Each worker keeps a whole coarse table (4 MiB), worth its cost only for a large share of
// pixels; past a handful of workers the memory traffic of zeroing and merging tables costs
// more than the extra threads save, and the tables would outweigh a good part of the picture.
constexpr size_t kPixelBlock = size_t{1} << 19;
constexpr size_t kMaxHistogramWorkers = 4;
// Coarse cells per block when the exact counts are gathered into cells.
constexpr size_t kSlotBlock = 512;

// Per cell its count and the sums of each channel's offset inside the cell (0..3), together so
// that a pixel touches one cache line. The offsets of at most kMaxPixelCount pixels sum to less
// than 2^30, so 32 bits hold them.
using CoarseTally = std::vector<std::array<uint32_t, 4>>;
static_assert(kMaxPixelCount * kOffsetMask <= UINT32_MAX, "a cell's offset sums must fit its 32-bit tally");

CoarseTally countCoarseCells(PixelSpan pixels) {
    // Each worker clears its own table, so that the clearing too runs in parallel.
    std::vector<CoarseTally> partial(kMaxHistogramWorkers);
    forEachBlock(pixels.size(), kPixelBlock, kMaxHistogramWorkers, [&](size_t first, size_t last, size_t worker) {
        if (partial[worker].empty()) partial[worker].assign(kCoarseCellCount, {0, 0, 0, 0});
        std::array<uint32_t, 4>* const tally = partial[worker].data();
        const Pixel* const colors = pixels.data();
        for (size_t i = first; i < last; ++i) {
            const Pixel color = colors[i];
            std::array<uint32_t, 4>& cell = tally[coarseCellOf(color)];
            ++cell[0];
            cell[1] += color.red & kOffsetMask;
            cell[2] += color.green & kOffsetMask;
            cell[3] += color.blue & kOffsetMask;
        }
    });
    // A worker that got no block has no table; the first one always has.
    std::erase_if(partial, [](const CoarseTally& tally) { return tally.empty(); });
    CoarseTally& total = partial[0];
    forEachBlock(kCoarseCellCount, kCoarseCellCount / 64, kMaxHistogramWorkers, [&](size_t first, size_t last, size_t) {
        for (size_t w = 1; w < partial.size(); ++w) {
            for (size_t cell = first; cell < last; ++cell) {
                for (size_t c = 0; c < 4; ++c) total[cell][c] += partial[w][cell][c];
            }
        }
    });
    return std::move(total);
}

void finishCell(ColorCell& cell) {
    for (size_t c = 0; c < 3; ++c) cell.mean[c] = static_cast<double>(cell.sum[c]) / static_cast<double>(cell.count);
}

// The coarse cells for which occupied(cell) holds, ascending, a range of cells at a time in
// parallel.
template <typename Occupied>
std::vector<uint32_t> coarseCellsWhere(Occupied occupied) {
    constexpr size_t cellRange = kCoarseCellCount / 64;
    std::vector<std::vector<uint32_t>> metIn(kCoarseCellCount / cellRange);
    forEachBlock(kCoarseCellCount, cellRange, kMaxHistogramWorkers, [&](size_t first, size_t last, size_t) {
        std::vector<uint32_t>& met = metIn[first / cellRange];
        met.clear();
        for (size_t cell = first; cell < last; ++cell) {
            if (occupied(cell)) met.push_back(static_cast<uint32_t>(cell));
        }
    });
    std::vector<uint32_t> cells;
    for (const std::vector<uint32_t>& met : metIn) cells.insert(cells.end(), met.begin(), met.end());
    return cells;
}

// One worker's exact counts: 64 for each coarse cell it met, in the order it met them.
struct CellCounts {
    // Per coarse cell, kNoSlot until met: two bytes, so that the table (half a megabyte) stays
    // in the core's own cache beside the counts the pass adds to.
    std::vector<uint16_t> slotOf;
    std::vector<uint32_t> counts;  // kColorsPerCell per slot
    uint32_t slots = 0;
};
constexpr uint16_t kNoSlot = UINT16_MAX;
// A worker meeting more coarse cells than this gives up on exact counts: the picture is then
// past any exact-count limit and is counted by coarse cells alone, in a pass of its own.
constexpr uint32_t kWorkerSlotLimit = 32768;
static_assert(kWorkerSlotLimit < kNoSlot, "every slot a worker may number fits its two bytes");
static_assert(kMaxExactCountCellLimit <= kWorkerSlotLimit, "a worker must be able to count any picture counted color by color");

// Counts every color in one pass, by coarse cell and color within it, and makes from these
// counts the exact cells when the picture occupies at most exactCellLimit coarse cells,
// the coarse cells otherwise. False, with the histogram untouched, when a worker met more than
// kWorkerSlotLimit coarse cells.
bool countColorsByCell(PixelSpan pixels, size_t exactCellLimit, ColorHistogram& histogram) {
    std::vector<CellCounts> partial(kMaxHistogramWorkers);
    std::atomic<bool> tooMany{false};
    forEachBlock(pixels.size(), kPixelBlock, kMaxHistogramWorkers, [&](size_t first, size_t last, size_t worker) {
        CellCounts& tally = partial[worker];
        if (tally.slotOf.empty()) {
            // All the memory a worker needs, taken before it counts anything, so that a worker
            // left without memory leaves no trace; the counts are touched only as cells are met.
            std::vector<uint32_t> counts;
            counts.reserve(size_t{kWorkerSlotLimit} * kColorsPerCell);
            std::vector<uint16_t> slotOf(kCoarseCellCount, kNoSlot);
            tally.counts = std::move(counts);
            tally.slotOf = std::move(slotOf);
        }
        // The tables in locals, so that the compiler need not reload them after each count.
        const Pixel* const colors = pixels.data();
        uint16_t* const slotOf = tally.slotOf.data();
        uint32_t* counts = tally.counts.data();
        for (size_t i = first; i < last; ++i) {
            const Pixel color = colors[i];
            const uint32_t cell = coarseCellOf(color);
            uint32_t slot = slotOf[cell];
            if (slot == kNoSlot) {
                if (tally.slots == kWorkerSlotLimit || tooMany.load(std::memory_order_relaxed)) {
                    tooMany = true;
                    return;
                }
                slot = tally.slots++;
                slotOf[cell] = static_cast<uint16_t>(slot);
                tally.counts.resize(size_t{tally.slots} * kColorsPerCell);
                counts = tally.counts.data();
            }
            ++counts[size_t{slot} * kColorsPerCell + colorInCell(color)];
        }
    });
    if (tooMany) return false;
    std::erase_if(partial, [](const CellCounts& tally) { return tally.slotOf.empty(); });

    // The coarse cells any worker met.
    std::vector<uint32_t>& occupied = histogram.occupiedCoarse;
    occupied = coarseCellsWhere([&](size_t cell) {
        return std::any_of(partial.begin(), partial.end(), [&](const CellCounts& tally) { return tally.slotOf[cell] != kNoSlot; });
    });
    histogram.occupiedCount.assign(occupied.size(), 0);
    const bool exact = occupied.size() <= exactCellLimit;

    // The workers' counts summed, a block of coarse cells at a time in parallel. Each block
    // first counts the cells it makes, so that every block can then write its cells straight
    // into its place: the cells stay in color order, and are held once.
    auto countOf = [&](uint32_t coarse, uint32_t place) {
        uint64_t count = 0;
        for (const CellCounts& tally : partial) {
            const uint32_t slot = tally.slotOf[coarse];
            if (slot != kNoSlot) count += tally.counts[size_t{slot} * kColorsPerCell + place];
        }
        return count;
    };
    const size_t blocks = blockCountOf(occupied.size(), kSlotBlock);
    std::vector<size_t> firstCell(blocks + 1, 0);
    forEachBlock(occupied.size(), kSlotBlock, kMaxHistogramWorkers, [&](size_t first, size_t last, size_t) {
        size_t made = last - first;
        if (exact) {
            made = 0;
            for (size_t index = first; index < last; ++index) {
                for (uint32_t place = 0; place < kColorsPerCell; ++place) made += countOf(occupied[index], place) != 0;
            }
        }
        firstCell[first / kSlotBlock + 1] = made;
    });
    for (size_t b = 0; b < blocks; ++b) firstCell[b + 1] += firstCell[b];
    // A picture of many colors has megabytes of cells, whose pages would otherwise be faulted
    // in one by one on this thread alone while the others wait.
    histogram.cells.reserve(firstCell[blocks]);
    adviseHugePages(histogram.cells.data(), firstCell[blocks] * sizeof(ColorCell));
    histogram.cells.resize(firstCell[blocks]);
    forEachBlock(occupied.size(), kSlotBlock, kMaxHistogramWorkers, [&](size_t first, size_t last, size_t) {
        ColorCell* out = histogram.cells.data() + firstCell[first / kSlotBlock];
        for (size_t index = first; index < last; ++index) {
            const uint32_t coarse = occupied[index];
            const uint32_t base[3] = {cellBase(coarse, 0), cellBase(coarse, 1), cellBase(coarse, 2)};
            ColorCell whole;
            for (uint32_t place = 0; place < kColorsPerCell; ++place) {
                const uint64_t count = countOf(coarse, place);
                if (count == 0) continue;
                const uint32_t value[3] = {base[0] + offsetInCell(place, 0), base[1] + offsetInCell(place, 1),
                                           base[2] + offsetInCell(place, 2)};
                whole.count += count;
                for (size_t c = 0; c < 3; ++c) whole.sum[c] += count * value[c];
                if (!exact) continue;
                ColorCell& cell = *out++;
                cell.count = count;
                for (size_t c = 0; c < 3; ++c) {
                    cell.sum[c] = count * value[c];
                    cell.mean[c] = static_cast<double>(value[c]);
                }
            }
            histogram.occupiedCount[index] = static_cast<uint32_t>(whole.count);
            if (exact) continue;
            finishCell(whole);
            *out++ = whole;
        }
    });
    histogram.exactColors = exact;
    return true;
}

// Pictures of at most this many pixels are counted by sorting their colors: the tables of the
// other roads (a megabyte of slots, a pass over every coarse cell) cost more to clear and scan
// than sorting a few thousand keys.
constexpr size_t kSortedCountPixels = size_t{1} << 14;

// The same histogram as countColorsByCell's, from the pixels' colors sorted by coarse cell and
// place within it, the order in which the other roads give their cells.
ColorHistogram countBySorting(PixelSpan pixels, size_t exactCellLimit) {
    constexpr uint32_t placeBits = 3 * kCellShift;
    std::vector<uint32_t> keys(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) keys[i] = coarseCellOf(pixels[i]) << placeBits | colorInCell(pixels[i]);
    std::sort(keys.begin(), keys.end());
    ColorHistogram histogram;
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint32_t coarse = keys[i] >> placeBits;
        if (histogram.occupiedCoarse.empty() || histogram.occupiedCoarse.back() != coarse) {
            histogram.occupiedCoarse.push_back(coarse);
            histogram.occupiedCount.push_back(0);
        }
        ++histogram.occupiedCount.back();
    }
    histogram.exactColors = histogram.occupiedCoarse.size() <= exactCellLimit;
    const uint32_t placeMask = (1u << placeBits) - 1;
    for (size_t first = 0; first < keys.size();) {
        // A run of one color when counted color by color, of one coarse cell otherwise.
        const uint32_t runMask = histogram.exactColors ? UINT32_MAX : ~placeMask;
        size_t last = first;
        ColorCell cell;
        while (last < keys.size() && (keys[last] & runMask) == (keys[first] & runMask)) {
            const Pixel color = colorAt(keys[last] >> placeBits, keys[last] & placeMask);
            const uint32_t value[3] = {color.red, color.green, color.blue};
            ++cell.count;
            for (size_t c = 0; c < 3; ++c) cell.sum[c] += value[c];
            ++last;
        }
        finishCell(cell);
        histogram.cells.push_back(cell);
        first = last;
    }
    return histogram;
}

// Whether a sparse sample of the pixels meets so many coarse cells that the picture most likely
// has more than the exact counts are kept for: counting its colors one by one would then cost
// more than counting its cells (and a worker meeting too many would give up, its pass
// wasted). Either way the histogram comes out the same; this only picks the road likely to be
// faster. The sample of a 4000 x 3000 photograph of at most 10,000 coarse cells met 1,000 to
// 2,800 of them; of 28,000 to 40,000, 7,700 to 11,000 (one of 16,600, 5,400); below 6,144 the
// road of exact counts was the faster (one of 9,900 that met 4,300 was counted twice before).
bool sampleMeetsManyCells(PixelSpan pixels) {
    constexpr size_t stride = 256;
    constexpr size_t manyInSample = 6144;
    std::vector<uint64_t> met(kCoarseCellCount / 64, 0);
    size_t count = 0;
    for (size_t i = 0; i < pixels.size(); i += stride) {
        const uint32_t cell = coarseCellOf(pixels[i]);
        const uint64_t bit = uint64_t{1} << (cell % 64);
        count += (met[cell / 64] & bit) == 0;
        met[cell / 64] |= bit;
    }
    return count > manyInSample;
}

}  // namespace

ColorHistogram buildColorHistogram(PixelSpan pixels, size_t exactCellLimit) {
    exactCellLimit = std::min(exactCellLimit, kMaxExactCountCellLimit);
    ColorHistogram histogram;
    if (pixels.empty()) {
        histogram.exactColors = true;
        return histogram;
    }
    if (pixels.size() <= kSortedCountPixels) return countBySorting(pixels, exactCellLimit);
    if (!sampleMeetsManyCells(pixels) && countColorsByCell(pixels, exactCellLimit, histogram)) return histogram;
    const CoarseTally tally = countCoarseCells(pixels);
    histogram.occupiedCoarse = coarseCellsWhere([&](size_t cell) { return tally[cell][0] != 0; });
    histogram.occupiedCount.reserve(histogram.occupiedCoarse.size());
    for (const uint32_t cell : histogram.occupiedCoarse) histogram.occupiedCount.push_back(tally[cell][0]);
    if (histogram.occupiedCoarse.size() <= exactCellLimit) {
        // The sample misled: few cells after all, so no worker can meet too many of them.
        ColorHistogram exact;
        if (countColorsByCell(pixels, exactCellLimit, exact)) return exact;
    }
    histogram.cells.resize(histogram.occupiedCoarse.size());
    forEachBlock(histogram.cells.size(), kSlotBlock, kMaxHistogramWorkers, [&](size_t first, size_t last, size_t) {
        for (size_t i = first; i < last; ++i) {
            const uint32_t index = histogram.occupiedCoarse[i];
            ColorCell& cell = histogram.cells[i];
            cell.count = tally[index][0];
            for (size_t c = 0; c < 3; ++c) cell.sum[c] = cell.count * cellBase(index, c) + tally[index][c + 1];
            finishCell(cell);
        }
    });
    return histogram;
}

namespace {

// The bits of the three channels interleaved, highest first: red, green, blue, red, ... Cells
// whose keys share their first n bits lie in one box, and halving n's remainder by three halves
// one side of the box, so every length of prefix is a grid, each finer than the one before.
// Each 8-bit value with its bits spread three places apart, the lowest at place 0.
constexpr std::array<uint32_t, 256> kSpreadBits = [] {
    std::array<uint32_t, 256> spread{};
    for (uint32_t value = 0; value < 256; ++value) {
        for (uint32_t bit = 0; bit < 8; ++bit) spread[value] |= ((value >> bit) & 1) << (3 * bit);
    }
    return spread;
}();

uint32_t interleavedKey(const ColorCell& cell) {
    auto spread = [&](size_t c) { return kSpreadBits[static_cast<uint32_t>(cell.mean[c])]; };
    return spread(0) << 2 | spread(1) << 1 | spread(2);
}

// Cells per block when merging: each block's share of the sort and of the merge runs on one
// thread, the blocks in parallel.
constexpr size_t kMergeBlock = size_t{1} << 15;

// The cells' indices in the order of their keys, ties in index order: a stable radix sort, a
// byte of the 24-bit key at a time, linear in the number of cells. Each pass counts the byte's
// values per block, and a block's entries of a value go after those of every block before it,
// so that the order is the same whatever the number of threads.
std::vector<std::pair<uint32_t, uint32_t>> sortByKey(const std::vector<ColorCell>& cells) {
    const size_t count = cells.size();
    std::vector<std::pair<uint32_t, uint32_t>> order(count);
    forEachBlock(count, kMergeBlock, kMaxHistogramWorkers, [&](size_t first, size_t last, size_t) {
        for (size_t i = first; i < last; ++i) order[i] = {interleavedKey(cells[i]), static_cast<uint32_t>(i)};
    });
    std::vector<std::pair<uint32_t, uint32_t>> spare(count);
    std::vector<std::array<size_t, 256>> next(blockCountOf(count, kMergeBlock));
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        forEachBlock(count, kMergeBlock, kMaxHistogramWorkers, [&](size_t first, size_t last, size_t) {
            std::array<size_t, 256>& counts = next[first / kMergeBlock];
            counts.fill(0);
            for (size_t i = first; i < last; ++i) ++counts[(order[i].first >> shift) & 0xff];
        });
        size_t at = 0;
        for (size_t value = 0; value < 256; ++value) {
            for (std::array<size_t, 256>& counts : next) at += std::exchange(counts[value], at);
        }
        forEachBlock(count, kMergeBlock, kMaxHistogramWorkers, [&](size_t first, size_t last, size_t) {
            std::array<size_t, 256>& place = next[first / kMergeBlock];
            for (size_t i = first; i < last; ++i) spare[place[(order[i].first >> shift) & 0xff]++] = order[i];
        });
        order.swap(spare);
    }
    return order;
}

// The finest grid of at most finestBits bits whose boxes, boxes[bits] of them, are at most limit;
// the coarsest grid, of one bit, however many.
uint32_t finestGridWithin(const std::array<size_t, 26>& boxes, uint32_t finestBits, size_t limit) {
    uint32_t bits = finestBits;
    while (bits > 1 && boxes[bits] > limit) --bits;
    return bits;
}

void addCell(ColorCell& into, const ColorCell& cell) {
    into.count += cell.count;
    for (size_t c = 0; c < 3; ++c) into.sum[c] += cell.sum[c];
}

}  // namespace

MergedCells mergeCells(const std::vector<ColorCell>& cells, size_t limit, uint32_t finestBits) {
    const std::vector<std::pair<uint32_t, uint32_t>> order = sortByKey(cells);
    const size_t blocks = blockCountOf(order.size(), kMergeBlock);

    // Two neighbours in key order fall into different boxes of every grid finer than the
    // prefix their keys share, so one pass counts the boxes of all the grids.
    std::array<size_t, 26> boxes{};
    if (!cells.empty()) {
        std::vector<std::array<size_t, 26>> blockBoxes(blocks);
        forEachBlock(order.size(), kMergeBlock, kMaxHistogramWorkers, [&](size_t first, size_t last, size_t) {
            std::array<size_t, 26>& counted = blockBoxes[first / kMergeBlock];
            counted.fill(0);
            for (size_t i = std::max<size_t>(first, 1); i < last; ++i) {
                const uint32_t differing = order[i].first ^ order[i - 1].first;
                if (differing != 0) ++counted[static_cast<size_t>(std::countl_zero(differing << 8)) + 1];
            }
        });
        for (const std::array<size_t, 26>& counted : blockBoxes) {
            for (size_t bits = 0; bits < boxes.size(); ++bits) boxes[bits] += counted[bits];
        }
        boxes[0] = 1;
        for (size_t bits = 1; bits < boxes.size(); ++bits) boxes[bits] += boxes[bits - 1];
    }
    const uint32_t bits = finestGridWithin(boxes, finestBits, limit);
    const uint32_t shift = 24 - bits;
    auto beginsBox = [&](size_t i) { return i == 0 || (order[i].first >> shift) != (order[i - 1].first >> shift); };

    // Each block fills the merged cells that begin in it; its first cells, when they belong to
    // a merged cell begun in an earlier block, are summed apart and added once all are done.
    // The sums are integers, so their order changes nothing.
    std::vector<size_t> firstBox(blocks + 1, 0);
    forEachBlock(order.size(), kMergeBlock, kMaxHistogramWorkers, [&](size_t first, size_t last, size_t) {
        size_t begun = 0;
        for (size_t i = first; i < last; ++i) begun += beginsBox(i);
        firstBox[first / kMergeBlock + 1] = begun;
    });
    for (size_t b = 0; b < blocks; ++b) firstBox[b + 1] += firstBox[b];
    MergedCells merged;
    merged.bits = bits;
    merged.cells.resize(firstBox[blocks]);
    merged.mergedOf.assign(cells.size(), 0);
    merged.boxKeys.resize(merged.cells.size());
    std::vector<ColorCell> carried(blocks);
    forEachBlock(order.size(), kMergeBlock, kMaxHistogramWorkers, [&](size_t first, size_t last, size_t) {
        const size_t block = first / kMergeBlock;
        carried[block] = ColorCell{};
        ColorCell* into = &carried[block];
        size_t next = firstBox[block];  // the merged cell that begins next
        size_t box = next == 0 ? 0 : next - 1;
        for (size_t i = first; i < last; ++i) {
            if (beginsBox(i)) {
                box = next++;
                into = &merged.cells[box];
                merged.boxKeys[box] = order[i].first >> shift << shift;
            }
            addCell(*into, cells[order[i].second]);
            merged.mergedOf[order[i].second] = static_cast<uint32_t>(box);
        }
    });
    for (size_t block = 1; block < blocks; ++block) {
        if (!beginsBox(block * kMergeBlock)) addCell(merged.cells[firstBox[block] - 1], carried[block]);
    }
    for (ColorCell& wide : merged.cells) finishCell(wide);
    return merged;
}

MergedCells coarsenCells(const MergedCells& merged, size_t limit) {
    const std::vector<uint32_t>& keys = merged.boxKeys;
    std::array<size_t, 26> boxes{};
    if (!keys.empty()) {
        for (size_t i = 1; i < keys.size(); ++i) {
            const uint32_t differing = keys[i] ^ keys[i - 1];
            if (differing != 0) ++boxes[static_cast<size_t>(std::countl_zero(differing << 8)) + 1];
        }
        boxes[0] = 1;
        for (size_t bits = 1; bits < boxes.size(); ++bits) boxes[bits] += boxes[bits - 1];
    }
    MergedCells coarse;
    coarse.bits = finestGridWithin(boxes, merged.bits, limit);
    const uint32_t shift = 24 - coarse.bits;
    coarse.mergedOf.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint32_t key = keys[i] >> shift << shift;
        if (coarse.cells.empty() || key != coarse.boxKeys.back()) {
            coarse.cells.emplace_back();
            coarse.boxKeys.push_back(key);
        }
        addCell(coarse.cells.back(), merged.cells[i]);
        coarse.mergedOf.push_back(static_cast<uint32_t>(coarse.cells.size() - 1));
    }
    for (ColorCell& wide : coarse.cells) finishCell(wide);
    return coarse;
}

}  // namespace colorquant
