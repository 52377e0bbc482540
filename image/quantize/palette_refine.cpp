/*
 * Each k-means entry point builds its own KMeans from the caller's cells and groups, advances it
 * in place and reads the clusters back out. Refining runs converge, trades and far colors in that
 * order, each starting from the clusters the step before left. meanColors needs no KMeans and
 * turns a grouping into colors from the cells' integer sums.
 */
#include "image/quantize/palette_refine.h"

#include <array>

#include "image/quantize/palette_far_colors.h"
#include "image/quantize/palette_kmeans.h"
#include "image/quantize/palette_trades.h"

namespace colorquant {

namespace {

// Threads a k-means round may use at most.
constexpr size_t kMaxWorkers = 8;

}  // namespace

CellGroups refineGroups(const std::vector<ColorCell>& cells, const CellGroups& firstGroups, uint64_t tradeWork) {
    if (cells.empty()) return firstGroups;
    KMeans kMeans(cells, firstGroups, kMaxWorkers);
    // The error converge returns is the baseline the first trade must beat.
    tradeClusters(kMeans, kMeans.converge(), tradeWork);
    return keepFarColors(kMeans, kMaxWorkers);
}

CellGroups settleGroups(const std::vector<ColorCell>& cells, const CellGroups& firstGroups, int rounds) {
    if (cells.empty()) return firstGroups;
    KMeans kMeans(cells, firstGroups, kMaxWorkers);
    kMeans.converge(rounds);
    return kMeans.groups();
}

SettledGroups settleGroups(const std::vector<ColorCell>& cells, const CellGroups& firstGroups, int rounds,
                           CellBounds bounds) {
    KMeans kMeans(cells, firstGroups, kMaxWorkers, std::move(bounds));
    // Without cells only the rounds are skipped, as the bounds and centers returned still come
    // from kMeans.
    if (!cells.empty()) kMeans.converge(rounds);
    SettledGroups settled{kMeans.groups(), kMeans.bounds(), kMeans.state().center};
    for (size_t k = 0; k < settled.centers.size(); ++k) {
        if (kMeans.state().count[k] == 0) settled.centers[k] = Vector3{kFar, kFar, kFar};
    }
    return settled;
}

std::vector<Pixel> meanColors(const std::vector<ColorCell>& cells, const CellGroups& groups) {
    std::vector<uint64_t> count(groups.groupCount, 0);
    std::vector<std::array<uint64_t, 3>> sum(groups.groupCount, {0, 0, 0});
    for (size_t i = 0; i < cells.size(); ++i) {
        const uint32_t g = groups.groupOf[i];
        count[g] += cells[i].count;
        for (size_t c = 0; c < 3; ++c) sum[g][c] += cells[i].sum[c];
    }
    std::vector<Pixel> colors;
    for (size_t g = 0; g < groups.groupCount; ++g) {
        const uint64_t n = count[g];
        // Skipping avoids dividing by zero but closes the gap: if group 1 of 0 to 2 is empty,
        // group 2 becomes color 1, so groupOf no longer indexes the palette.
        if (n == 0) continue;
        // The nearest whole value to sum / n, halves rounded up.
        auto rounded = [&](size_t c) { return static_cast<uint8_t>((2 * sum[g][c] + n) / (2 * n)); };
        // A sum of 7 over 2 pixels gives (14 + 2) / 4 = 4.
        Pixel color;
        color.red = rounded(0);
        color.green = rounded(1);
        color.blue = rounded(2);
        colors.push_back(color);
    }
    return colors;
}

}  // namespace colorquant
