/*
 * Builds a palette from a picture's histogram cells by one of several methods, chosen in a switch.
 * The overload taking pixels checks its input, builds the histogram and passes the cells to the
 * overload that switches. The methods written out here reduce cells or groups of cells to one
 * rounded color each, then finish with the same sort and removal of duplicates. No state is kept
 * between calls.
 */
#include "image/quantize/classic_palettes.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "image/pixel_limit.h"
#include "image/quantize/color_vector.h"
#include "image/quantize/palette_kmeans.h"

namespace colorquant {

namespace {

// Lloyd's rounds are spread over at most this many threads; KMeans gives the same centers on any number.
constexpr size_t kKMeansWorkers = 64;

// Both limits are themselves accepted. Popularity needs this check before it converts the count to
// size_t, where a negative number would turn huge and keep every cell.
void checkBudget(int colorCount) {
    if (colorCount < kMinClassicColors || colorCount > kMaxClassicColors) {
        throw std::invalid_argument("classicPalette: 2 to 256 colors");
    }
}

// Different groups can round to the same color, such as red means of 9.8 and 10.2 with equal green
// and blue, so a palette may come out shorter than its number of groups. Sorting must come first,
// since std::unique drops only neighbouring duplicates.
std::vector<Pixel> inColorOrderOnce(std::vector<Pixel> colors) {
    std::sort(colors.begin(), colors.end(), inColorOrder);
    colors.erase(std::unique(colors.begin(), colors.end()), colors.end());
    return colors;
}

// The cast truncates, so adding 0.5 rounds: 99.5 becomes 100. Clamping comes before the cast
// because converting a double outside the target's range is undefined; 254.7 becomes 255.2, then
// 255.
uint8_t roundedChannel(double value) {
    return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
}

}  // namespace

Pixel meanColor(const uint64_t sum[3], uint64_t count) {
    // Rounded half up in whole numbers, so that no mean depends on a division in floats.
    Pixel color;
    // A sum of 7 over 3 pixels gives (14 + 3) / 6 = 2, and 5 over 2 gives (10 + 2) / 4 = 3.
    color.red = static_cast<uint8_t>(std::min<uint64_t>((2 * sum[0] + count) / (2 * count), 255));
    color.green = static_cast<uint8_t>(std::min<uint64_t>((2 * sum[1] + count) / (2 * count), 255));
    color.blue = static_cast<uint8_t>(std::min<uint64_t>((2 * sum[2] + count) / (2 * count), 255));
    return color;
}

const char* nameOf(ClassicPalette palette) {
    switch (palette) {
        case ClassicPalette::popularity: return "popularity";
        case ClassicPalette::medianCut: return "median cut";
        case ClassicPalette::octree: return "octree";
        case ClassicPalette::kMeans: return "k-means";
    }
    return "";
}

std::vector<Pixel> popularityPalette(const std::vector<ColorCell>& cells, int colorCount) {
    checkBudget(colorCount);
    std::vector<uint32_t> order(cells.size());
    std::iota(order.begin(), order.end(), 0u);
    const size_t kept = std::min(order.size(), static_cast<size_t>(colorCount));
    // std::partial_sort is not stable, so the index decides between equal counts and fixes which
    // cells are kept.
    std::partial_sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(kept), order.end(), [&](uint32_t a, uint32_t b) {
        return cells[a].count != cells[b].count ? cells[a].count > cells[b].count : a < b;
    });
    std::vector<Pixel> palette;
    for (size_t i = 0; i < kept; ++i) palette.push_back(meanColor(cells[order[i]].sum, cells[order[i]].count));
    return inColorOrderOnce(std::move(palette));
}

std::vector<Pixel> medianCutPalette(const std::vector<ColorCell>& cells, int colorCount) {
    const CellGroups groups = medianCutGroups(cells, colorCount);
    std::vector<uint64_t> count(groups.groupCount, 0);
    std::vector<std::array<uint64_t, 3>> sum(groups.groupCount, {0, 0, 0});
    for (size_t i = 0; i < cells.size(); ++i) {
        const uint32_t g = groups.groupOf[i];
        count[g] += cells[i].count;
        // Adding sums rather than averaging means weights each cell by its pixels: 1 pixel of 10
        // and 3 of 20 give 70 / 4, rounded to 18, not 15.
        for (size_t c = 0; c < 3; ++c) sum[g][c] += cells[i].sum[c];
    }
    std::vector<Pixel> palette;
    for (size_t g = 0; g < groups.groupCount; ++g) {
        // An empty group would make meanColor divide by zero.
        if (count[g] != 0) palette.push_back(meanColor(sum[g].data(), count[g]));
    }
    return inColorOrderOnce(std::move(palette));
}

std::vector<Pixel> kMeansPalette(const std::vector<ColorCell>& cells, int colorCount) {
    const CellGroups start = medianCutGroups(cells, colorCount);
    if (cells.empty()) return {};
    KMeans kMeans(cells, start, kKMeansWorkers);
    kMeans.converge();
    const Clustering& state = kMeans.state();
    std::vector<Pixel> palette;
    for (size_t k = 0; k < state.center.size(); ++k) {
        // A cluster left without pixels adds no color, so its center is not read.
        if (state.count[k] == 0) continue;
        const Vector3& center = state.center[k];
        Pixel color;
        color.red = roundedChannel(center[0]);
        color.green = roundedChannel(center[1]);
        color.blue = roundedChannel(center[2]);
        palette.push_back(color);
    }
    return inColorOrderOnce(std::move(palette));
}

std::vector<Pixel> classicPalette(ClassicPalette palette, const std::vector<ColorCell>& cells, int colorCount) {
    switch (palette) {
        case ClassicPalette::popularity: return popularityPalette(cells, colorCount);
        case ClassicPalette::medianCut: return medianCutPalette(cells, colorCount);
        case ClassicPalette::octree: return octreePalette(cells, colorCount);
        case ClassicPalette::kMeans: return kMeansPalette(cells, colorCount);
    }
    throw std::invalid_argument("classicPalette: no such palette");
}

std::vector<Pixel> classicPalette(ClassicPalette palette, const std::vector<Pixel>& pixels, int colorCount) {
    // Checked before the empty case, so a bad budget throws even when there are no pixels.
    checkBudget(colorCount);
    // This must precede the histogram, whose 32-bit offset sums are sized for at most
    // kMaxPixelCount pixels.
    if (pixels.size() > kMaxPixelCount) throw std::invalid_argument("classicPalette: too many pixels");
    if (pixels.empty()) return {};
    return classicPalette(palette, buildColorHistogram(pixels).cells, colorCount);
}

}  // namespace colorquant
