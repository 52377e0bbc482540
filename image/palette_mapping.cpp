#include "image/palette_mapping.h"

#include <algorithm>
#include <limits>

#include "image/color_histogram.h"
#include "image/parallel_ranges.h"

namespace {

constexpr size_t kCellBlock = 1024;
constexpr size_t kPixelBlock = size_t{1} << 16;
constexpr size_t kMaxWorkers = 64;

struct CandidateList {
    uint32_t first = 0;
    uint32_t count = 0;
};

// A palette entry that may be nearest to some color of a cell, with its squared distance to
// the closest point of the cell: no color of the cell is nearer to the entry than that.
struct Candidate {
    int32_t closest = 0;
    uint8_t index = 0;
};

int32_t squaredDistance(Pixel a, Pixel b) {
    const int32_t dr = int32_t{a.red} - int32_t{b.red};
    const int32_t dg = int32_t{a.green} - int32_t{b.green};
    const int32_t db = int32_t{a.blue} - int32_t{b.blue};
    return dr * dr + dg * dg + db * db;
}

// The squared distances from a color to the closest and to the farthest point of a cell,
// the cell spanning [low, low + 3] in each channel.
struct Reach {
    int32_t closest = 0;
    int32_t farthest = 0;
};

Reach reachOf(const int32_t low[3], Pixel color) {
    constexpr int32_t span = (1 << kCellShift) - 1;
    const int32_t value[3] = {color.red, color.green, color.blue};
    Reach reach;
    for (size_t c = 0; c < 3; ++c) {
        const int32_t high = low[c] + span;
        const int32_t outside = value[c] < low[c] ? low[c] - value[c] : (value[c] > high ? value[c] - high : 0);
        const int32_t across = std::max(value[c] - low[c], high - value[c]);
        reach.closest += outside * outside;
        reach.farthest += across * across;
    }
    return reach;
}

// The candidates of a cell, closest first (the earlier entry first among equals), so that the
// search for a pixel's nearest entry can stop at the first candidate farther than the best.
void listCandidates(uint32_t cell, const std::vector<Pixel>& palette, std::vector<Candidate>& out) {
    const int32_t low[3] = {static_cast<int32_t>(((cell >> (2 * kCellBits)) & (kCellSide - 1)) << kCellShift),
                            static_cast<int32_t>(((cell >> kCellBits) & (kCellSide - 1)) << kCellShift),
                            static_cast<int32_t>((cell & (kCellSide - 1)) << kCellShift)};
    int32_t bound = std::numeric_limits<int32_t>::max();
    for (const Pixel& color : palette) bound = std::min(bound, reachOf(low, color).farthest);
    const size_t first = out.size();
    for (size_t i = 0; i < palette.size(); ++i) {
        const int32_t closest = reachOf(low, palette[i]).closest;
        if (closest <= bound) out.push_back(Candidate{closest, static_cast<uint8_t>(i)});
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

// The same over the whole palette, for a color whose cell the caller did not list.
size_t nearestOf(Pixel color, const std::vector<Pixel>& palette) {
    size_t nearest = 0;
    for (size_t i = 1; i < palette.size(); ++i) {
        if (squaredDistance(color, palette[i]) < squaredDistance(color, palette[nearest])) nearest = i;
    }
    return nearest;
}

}  // namespace

void mapToPalette(std::vector<Pixel>& pixels, const std::vector<Pixel>& palette,
                  const std::vector<uint32_t>& occupiedCoarse) {
    if (palette.empty() || pixels.empty()) return;

    // Lists per block of cells first, then joined in cell order.
    std::vector<std::vector<Candidate>> blockLists(blockCountOf(occupiedCoarse.size(), kCellBlock));
    std::vector<std::vector<uint32_t>> blockCounts(blockLists.size());
    forEachBlock(occupiedCoarse.size(), kCellBlock, kMaxWorkers, [&](size_t first, size_t last, size_t) {
        const size_t block = first / kCellBlock;
        for (size_t i = first; i < last; ++i) {
            const size_t before = blockLists[block].size();
            listCandidates(occupiedCoarse[i], palette, blockLists[block]);
            blockCounts[block].push_back(static_cast<uint32_t>(blockLists[block].size() - before));
        }
    });
    std::vector<CandidateList> listOf(kCoarseCellCount);
    std::vector<Candidate> candidates;
    for (size_t block = 0; block < blockLists.size(); ++block) {
        uint32_t first = static_cast<uint32_t>(candidates.size());
        for (size_t j = 0; j < blockCounts[block].size(); ++j) {
            listOf[occupiedCoarse[block * kCellBlock + j]] = CandidateList{first, blockCounts[block][j]};
            first += blockCounts[block][j];
        }
        candidates.insert(candidates.end(), blockLists[block].begin(), blockLists[block].end());
    }

    forEachBlock(pixels.size(), kPixelBlock, kMaxWorkers, [&](size_t first, size_t last, size_t) {
        // Neighbouring pixels often share a color; the last answer is kept for them.
        Pixel lastColor = pixels[first];
        Pixel lastNearest = palette[0];
        bool haveLast = false;
        for (size_t i = first; i < last; ++i) {
            const Pixel color = pixels[i];
            if (haveLast && color.red == lastColor.red && color.green == lastColor.green && color.blue == lastColor.blue) {
                pixels[i] = lastNearest;
                continue;
            }
            const CandidateList list = listOf[coarseCellOf(color)];
            lastColor = color;
            lastNearest = list.count == 0 ? palette[nearestOf(color, palette)]
                                          : palette[nearestCandidate(color, palette, candidates.data() + list.first, list.count)];
            haveLast = true;
            pixels[i] = lastNearest;
        }
    });
}
