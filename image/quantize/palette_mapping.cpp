#include "image/quantize/palette_mapping.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "image/quantize/cell_geometry.h"
#include "image/quantize/color_vector.h"
#include "image/quantize/palette_limit.h"
#include "image/quantize/palette_view.h"
#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

constexpr size_t kCellBlock = 1024;
constexpr size_t kPixelBlock = size_t{1} << 16;
constexpr size_t kMaxWorkers = 64;

// A cell's candidates: count of them from candidates[first].
struct CandidateList {
    uint32_t first = 0;
    uint32_t count = 0;
};

// What the per-pixel pass finds for each coarse cell, four bytes so that the table stays small
// in the cache: without kListBit, the number of the table of the nearest entries of the cell's
// 64 colors, where a cell nearest to one palette entry i in all of them shares table i, 64
// times that entry; with kListBit, the number of its candidate list; kUnlisted for a cell
// nobody listed. Nearly every pixel of a photograph lies in a cell with a table, so the pass
// looks it up without a branch on which kind of cell it is in, a choice that follows no
// pattern a branch predictor could learn. While the cells are listed, a block marks a cell
// of one answer with kAnswerBit and the answer, the others numbered within the block.
constexpr uint32_t kListBit = 1u << 31;
constexpr uint32_t kAnswerBit = 1u << 30;
constexpr uint32_t kUnlisted = UINT32_MAX;

// Working out a cell's 64 answers costs about what searching its candidates for 64 pixels
// does; past that many pixels, looking them up is cheaper.
constexpr uint32_t kTableMinPixels = 64;

// A palette entry that may be nearest to some color of a cell, with its squared distance to
// the closest point of the cell: no color of the cell is nearer to the entry than that.
struct Candidate {
    int32_t closest = 0;
    uint8_t index = 0;
};

// The palette channel by channel, so that one straight loop measures a cell's reach to many
// entries at a time.
struct PaletteColumns {
    int32_t red[kMaxPaletteColors];
    int32_t green[kMaxPaletteColors];
    int32_t blue[kMaxPaletteColors];
    size_t size = 0;
};

PaletteColumns columnsOf(const std::vector<Pixel>& palette) {
    PaletteColumns columns;
    for (size_t i = 0; i < palette.size(); ++i) {
        columns.red[i] = palette[i].red;
        columns.green[i] = palette[i].green;
        columns.blue[i] = palette[i].blue;
    }
    columns.size = palette.size();
    return columns;
}

// The squared distance from each entry to the closest point of a cell (closest), and the least
// over all entries of the squared distance to the farthest point, the cell spanning
// [low, low + 3] in each channel. Without branches, so that the compiler does eight entries at
// a time where the processor has AVX2; the sums are whole numbers, the same either way.
__attribute__((target_clones("avx2", "default"))) int32_t reachOf(const int32_t low[3], const PaletteColumns& palette,
                                                                  int32_t* closest) {
    constexpr int32_t span = (1 << kCellShift) - 1;
    const int32_t* const value[3] = {palette.red, palette.green, palette.blue};
    int32_t bound = std::numeric_limits<int32_t>::max();
    for (size_t i = 0; i < palette.size; ++i) {
        int32_t near = 0;
        int32_t far = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int32_t v = value[c][i];
            const int32_t high = low[c] + span;
            const int32_t outside = std::max(low[c] - v, 0) + std::max(v - high, 0);
            const int32_t across = std::max(v - low[c], high - v);
            near += kWeightOf[c] * outside * outside;
            far += kWeightOf[c] * across * across;
        }
        closest[i] = near;
        bound = std::min(bound, far);
    }
    return bound;
}

// The candidates of a cell, closest first (the earlier entry first among equals), so that the
// search for a pixel's nearest entry can stop at the first candidate farther than the best.
void listCandidates(uint32_t cell, const PaletteColumns& palette, std::vector<Candidate>& out) {
    const int32_t low[3] = {static_cast<int32_t>(cellBase(cell, 0)), static_cast<int32_t>(cellBase(cell, 1)),
                            static_cast<int32_t>(cellBase(cell, 2))};
    int32_t closest[kMaxPaletteColors];
    const int32_t bound = reachOf(low, palette, closest);
    const size_t first = out.size();
    for (size_t i = 0; i < palette.size; ++i) {
        if (closest[i] <= bound) out.push_back(Candidate{closest[i], static_cast<uint8_t>(i)});
    }
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), [](const Candidate& a, const Candidate& b) {
        return a.closest != b.closest ? a.closest < b.closest : a.index < b.index;
    });
}

// The earliest of the nearest entries, among a cell's candidates.
size_t nearestCandidate(Pixel color, const std::vector<Pixel>& palette, const Candidate* candidate, uint32_t count) {
    uint8_t nearest = candidate[0].index;
    int32_t nearestDistance = squaredDistance(color, palette[nearest]);
    for (uint32_t j = 1; j < count && candidate[j].closest <= nearestDistance; ++j) {
        const int32_t d = squaredDistance(color, palette[candidate[j].index]);
        if (d < nearestDistance || (d == nearestDistance && candidate[j].index < nearest)) {
            nearestDistance = d;
            nearest = candidate[j].index;
        }
    }
    return nearest;
}

// The nearest candidate of each of the cell's 64 colors, in the order of colorInCell, all
// candidates against all colors at once, which the compiler can do several colors at a time.
__attribute__((target_clones("avx2", "default"))) void tabulateNearest(uint32_t cell, const std::vector<Pixel>& palette,
                                                                       const Candidate* candidate, uint32_t count,
                     std::vector<uint8_t>& out) {
    int32_t red[kColorsPerCell];
    int32_t green[kColorsPerCell];
    int32_t blue[kColorsPerCell];
    for (uint32_t place = 0; place < kColorsPerCell; ++place) {
        const Pixel color = colorAt(cell, place);
        red[place] = color.red;
        green[place] = color.green;
        blue[place] = color.blue;
    }
    int32_t bestDistance[kColorsPerCell];
    int32_t best[kColorsPerCell];
    for (uint32_t place = 0; place < kColorsPerCell; ++place) {
        bestDistance[place] = std::numeric_limits<int32_t>::max();
        best[place] = 0;
    }
    for (uint32_t j = 0; j < count; ++j) {
        const int32_t index = candidate[j].index;
        const Pixel entry = palette[candidate[j].index];
        for (uint32_t place = 0; place < kColorsPerCell; ++place) {
            const int32_t dr = red[place] - entry.red;
            const int32_t dg = green[place] - entry.green;
            const int32_t db = blue[place] - entry.blue;
            const int32_t d = kWeightOf[0] * dr * dr + kWeightOf[1] * dg * dg + kWeightOf[2] * db * db;
            const bool nearer = d < bestDistance[place] || (d == bestDistance[place] && index < best[place]);
            bestDistance[place] = nearer ? d : bestDistance[place];
            best[place] = nearer ? index : best[place];
        }
    }
    for (uint32_t place = 0; place < kColorsPerCell; ++place) out.push_back(static_cast<uint8_t>(best[place]));
}

// The same over the whole palette, for a color whose cell the caller did not list.
size_t nearestOf(Pixel color, const std::vector<Pixel>& palette) {
    size_t nearest = 0;
    for (size_t i = 1; i < palette.size(); ++i) {
        if (squaredDistance(color, palette[i]) < squaredDistance(color, palette[nearest])) nearest = i;
    }
    return nearest;
}

}  // namespace

void mapToPalette(PixelSpan pixels, const std::vector<Pixel>& palette,
                  const std::vector<uint32_t>& occupiedCoarse, const std::vector<uint32_t>& occupiedCount, IndexSink& sink) {
    if (palette.size() > size_t{kMaxPaletteColors}) throw std::invalid_argument("mapToPalette: more than 256 palette colors");
    if (palette.empty() || pixels.empty()) return;

    // Lists and tables per block of cells first, then joined in cell order.
    struct Block {
        std::vector<Candidate> candidates;
        std::vector<CandidateList> lists;
        std::vector<uint8_t> nearest;  // 64 per looked-up cell
        std::vector<uint32_t> places;  // per cell, numbered within the block
    };
    const PaletteColumns columns = columnsOf(palette);
    std::vector<Block> blocks(blockCountOf(occupiedCoarse.size(), kCellBlock));
    forEachBlock(occupiedCoarse.size(), kCellBlock, kMaxWorkers, [&](size_t first, size_t last, size_t) {
        Block& block = blocks[first / kCellBlock];
        block = Block{};
        for (size_t i = first; i < last; ++i) {
            const uint32_t cell = occupiedCoarse[i];
            const size_t start = block.candidates.size();
            listCandidates(cell, columns, block.candidates);
            const uint32_t count = static_cast<uint32_t>(block.candidates.size() - start);
            if (count == 1) {
                block.places.push_back(kAnswerBit | block.candidates[start].index);
                block.candidates.resize(start);
                continue;
            }
            if (i >= occupiedCount.size() || occupiedCount[i] < kTableMinPixels) {
                block.places.push_back(kListBit | static_cast<uint32_t>(block.lists.size()));
                block.lists.push_back(CandidateList{static_cast<uint32_t>(start), count});
                continue;
            }
            block.places.push_back(static_cast<uint32_t>(block.nearest.size() / kColorsPerCell));
            tabulateNearest(cell, palette, &block.candidates[start], count, block.nearest);
            block.candidates.resize(start);
        }
    });
    std::vector<uint32_t> placeOf(kCoarseCellCount, kUnlisted);
    std::vector<Candidate> candidates;
    std::vector<CandidateList> lists;
    std::vector<uint8_t> nearestOfColor;
    for (size_t i = 0; i < palette.size(); ++i) nearestOfColor.insert(nearestOfColor.end(), kColorsPerCell, static_cast<uint8_t>(i));
    for (size_t b = 0; b < blocks.size(); ++b) {
        const uint32_t listBase = static_cast<uint32_t>(lists.size());
        const uint32_t tableBase = static_cast<uint32_t>(nearestOfColor.size() / kColorsPerCell);
        for (CandidateList list : blocks[b].lists) {
            list.first += static_cast<uint32_t>(candidates.size());
            lists.push_back(list);
        }
        for (size_t j = 0; j < blocks[b].places.size(); ++j) {
            const uint32_t place = blocks[b].places[j];
            const uint32_t number = (place & kListBit) != 0   ? place + listBase
                                    : (place & kAnswerBit) != 0 ? place & 0xff
                                                                : place + tableBase;
            placeOf[occupiedCoarse[b * kCellBlock + j]] = number;
        }
        candidates.insert(candidates.end(), blocks[b].candidates.begin(), blocks[b].candidates.end());
        nearestOfColor.insert(nearestOfColor.end(), blocks[b].nearest.begin(), blocks[b].nearest.end());
        blocks[b] = Block{};
    }

    // Each worker's indices of one block at a time, handed on while they are in its cache.
    std::vector<std::vector<uint8_t>> blockIndices(kMaxWorkers);
    sink.begin(palette, pixels.size(), nullptr);
    forEachBlock(pixels.size(), kPixelBlock, kMaxWorkers, [&](size_t first, size_t last, size_t worker) {
        std::vector<uint8_t>& drawn = blockIndices[worker];
        drawn.resize(kPixelBlock);
        // The tables in locals, so that the compiler need not reload them after each store.
        const Pixel* const in = pixels.data();
        uint8_t* const out = drawn.data();
        const uint32_t* const places = placeOf.data();
        const uint8_t* const tables = nearestOfColor.data();
        for (size_t i = first; i < last; ++i) {
            const Pixel color = in[i];
            const uint32_t place = places[coarseCellOf(color)];
            size_t nearest = 0;
            if (__builtin_expect(place < kListBit, 1)) {
                nearest = tables[size_t{place} * kColorsPerCell + colorInCell(color)];
            } else if (place != kUnlisted) {
                const CandidateList& list = lists[place & ~kListBit];
                nearest = nearestCandidate(color, palette, candidates.data() + list.first, list.count);
            } else {
                nearest = nearestOf(color, palette);
            }
            out[i - first] = static_cast<uint8_t>(nearest);
        }
        sink.take(first, drawn.data(), 1, last - first);
    });
}

void mapToPalette(PixelSpan pixels, const std::vector<Pixel>& palette,
                  const std::vector<uint32_t>& occupiedCoarse, const std::vector<uint32_t>& occupiedCount,
                  std::vector<uint8_t>& indices) {
    IndicesInto sink(indices);
    if (palette.empty()) indices.clear();
    mapToPalette(pixels, palette, occupiedCoarse, occupiedCount, sink);
}

void mapToPalette(std::vector<Pixel>& pixels, const std::vector<Pixel>& palette,
                  const std::vector<uint32_t>& occupiedCoarse, const std::vector<uint32_t>& occupiedCount) {
    ColorsInto sink(pixels.data(), true);
    mapToPalette(pixels, palette, occupiedCoarse, occupiedCount, sink);
}

}  // namespace colorquant
