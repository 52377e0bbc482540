#include "image/quantize/cell_colors.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "image/quantize/cell_geometry.h"
#include "image/quantize/palette_kmeans.h"
#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

// As the histogram's own pass: each worker a table of its own, worth it only for large shares.
constexpr size_t kPixelBlock = size_t{1} << 19;
constexpr size_t kMaxWorkers = 4;

// A split cell becomes the eight cubes of half its side: points close enough for the borders
// between crowded palette colors, few enough to settle quickly.
constexpr size_t kPartsPerCell = 8;

size_t partOf(uint32_t place) {
    constexpr uint32_t half = kCellShift - 1;
    return (offsetInCell(place, 0) >> half) << 2 | (offsetInCell(place, 1) >> half) << 1 | offsetInCell(place, 2) >> half;
}

// Whether some color of the coarse cell lies at least as near b as a: whether x . (a - b) falls
// to (|a|^2 - |b|^2) / 2 somewhere in the cell, a linear function whose least value over a box
// is at one of its corners, which are colors of the cell.
bool reachesTowards(uint32_t coarse, const Vector3& a, const Vector3& b) {
    constexpr double span = (1 << kCellShift) - 1;
    double least = 0;
    for (size_t c = 0; c < 3; ++c) {
        const double w = kChannelWeight[c] * (a[c] - b[c]);
        const double low = cellBase(coarse, c);
        least += std::min(low * w, (low + span) * w);
    }
    double half = 0;
    for (size_t c = 0; c < 3; ++c) half += kChannelWeight[c] * (a[c] * a[c] - b[c] * b[c]);
    return least <= half / 2;
}

// The farthest any color of a coarse cell lies from a point.
double farthestFrom(uint32_t coarse, const Vector3& point) {
    constexpr double span = (1 << kCellShift) - 1;
    double squared = 0;
    for (size_t c = 0; c < 3; ++c) {
        const double low = cellBase(coarse, c);
        const double across = std::max(point[c] - low, low + span - point[c]);
        squared += kChannelWeight[c] * across * across;
    }
    return std::sqrt(squared);
}

}  // namespace

std::vector<bool> cellsOnBorders(const ColorHistogram& histogram, const std::vector<uint32_t>& groupOf,
                                 const std::vector<Vector3>& centers) {
    std::vector<bool> onBorder(histogram.cells.size(), false);
    CenterColumns columns;
    for (const Vector3& center : centers) {
        columns.red.push_back(center[0]);
        columns.green.push_back(center[1]);
        columns.blue.push_back(center[2]);
        columns.absent.push_back(0);
    }
    std::vector<double> squared(centers.size());
    uint64_t pixels = 0;
    for (const ColorCell& cell : histogram.cells) pixels += cell.count;
    for (size_t i = 0; i < histogram.cells.size(); ++i) {
        if (8 * histogram.cells[i].count * histogram.cells.size() < 3 * pixels) continue;
        const Vector3& mean = histogram.cells[i].mean;
        const uint32_t coarse = histogram.occupiedCoarse[i];
        squaredDistances(mean, columns, squared.data());
        const size_t own = groupOf[i];
        // A center farther from the mean than the own one by more than twice the cell's reach
        // from it is farther from every color of the cell.
        const double reach = std::sqrt(squared[own]) + 2 * farthestFrom(coarse, mean);
        const double reachSquared = reach * reach;
        for (size_t k = 0; k < centers.size() && !onBorder[i]; ++k) {
            onBorder[i] = k != own && squared[k] <= reachSquared && reachesTowards(coarse, centers[own], centers[k]);
        }
    }
    return onBorder;
}

FinerCells splitCells(PixelSpan pixels, const ColorHistogram& histogram, const std::vector<bool>& split) {
    // The cells kept whole all count into one spare slot past the others, so that the pass
    // takes no branch on whether a pixel's cell was split, which would go either way at random.
    uint32_t slots = 0;
    for (size_t i = 0; i < histogram.cells.size(); ++i) slots += split[i] ? 1u : 0u;
    const uint32_t spare = slots;
    std::vector<uint32_t> slotOf(kCoarseCellCount, spare);
    slots = 0;
    for (size_t i = 0; i < histogram.cells.size(); ++i) {
        if (split[i]) slotOf[histogram.occupiedCoarse[i]] = slots++;
    }
    // A split cell holds at most kMaxPixelCount pixels, so 32 bits count any of its colors; the
    // spare slot's counts may wrap, and are never read.
    std::vector<std::vector<uint32_t>> partial(kMaxWorkers);
    if (slots != 0) {
        forEachBlock(pixels.size(), kPixelBlock, kMaxWorkers, [&](size_t first, size_t last, size_t worker) {
            if (partial[worker].empty()) partial[worker].assign(size_t{slots + 1} * kColorsPerCell, 0);
            uint32_t* const counts = partial[worker].data();
            const uint32_t* const slot = slotOf.data();
            const Pixel* const colors = pixels.data();
            for (size_t i = first; i < last; ++i) {
                const Pixel color = colors[i];
                ++counts[size_t{slot[coarseCellOf(color)]} * kColorsPerCell + colorInCell(color)];
            }
        });
    }
    std::erase_if(partial, [](const std::vector<uint32_t>& counts) { return counts.empty(); });

    FinerCells finer;
    for (size_t i = 0; i < histogram.cells.size(); ++i) {
        if (!split[i]) {
            finer.cells.push_back(histogram.cells[i]);
            finer.cellOf.push_back(static_cast<uint32_t>(i));
            continue;
        }
        const uint32_t coarse = histogram.occupiedCoarse[i];
        const size_t base = size_t{slotOf[coarse]} * kColorsPerCell;
        std::array<ColorCell, kPartsPerCell> parts{};
        for (uint32_t place = 0; place < kColorsPerCell; ++place) {
            uint64_t count = 0;
            for (const std::vector<uint32_t>& counts : partial) count += counts[base + place];
            if (count == 0) continue;
            const Pixel color = colorAt(coarse, place);
            const uint32_t value[3] = {color.red, color.green, color.blue};
            ColorCell& part = parts[partOf(place)];
            part.count += count;
            for (size_t c = 0; c < 3; ++c) part.sum[c] += count * value[c];
        }
        for (ColorCell& part : parts) {
            if (part.count == 0) continue;
            for (size_t c = 0; c < 3; ++c) part.mean[c] = static_cast<double>(part.sum[c]) / static_cast<double>(part.count);
            finer.cells.push_back(part);
            finer.cellOf.push_back(static_cast<uint32_t>(i));
        }
    }
    return finer;
}

}  // namespace colorquant
