// The finer points of a coarse histogram: which cells straddle a border between centers, against
// every color of each cell measured, and the eighths of the cells parted, which must keep every
// pixel and every sum of their cell.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/quantize/cell_colors.h"
#include "image/quantize/cell_geometry.h"
#include "image/quantize/color_histogram.h"
#include "support/rgb.h"

using namespace colorquant;

namespace {

// Many pixels in a dark range, half of them crowded into its darkest corner so that the cells
// there are well filled and the others sparse, counted by coarse cells alone.
ColorHistogram darkHistogram(std::vector<Pixel>& pixels) {
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> value(0, 47);
    for (int i = 0; i < 40000; ++i) {
        const uint32_t scale = i % 2 == 0 ? 1 : 4;
        pixels.push_back(rgb(value(random) / scale, value(random) / scale, value(random) / (2 * scale)));
    }
    ColorHistogram histogram = buildColorHistogram(pixels, 0);
    EXPECT_FALSE(histogram.exactColors);
    return histogram;
}

// Centers off the whole values, so that no color is ever as near one as another.
std::vector<Vector3> centersIn(uint32_t count) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(0.25, 47.75);
    std::vector<Vector3> centers;
    for (uint32_t k = 0; k < count; ++k) centers.push_back({value(random), value(random), value(random) / 2});
    return centers;
}

size_t nearestTo(const Vector3& point, const std::vector<Vector3>& centers) {
    size_t nearest = 0;
    for (size_t k = 1; k < centers.size(); ++k) {
        if (squaredDistance(point, centers[k]) < squaredDistance(point, centers[nearest])) nearest = k;
    }
    return nearest;
}

TEST(CellColors, BorderCellsAreTheWellFilledOnesWithAColorNearerAnotherCenter) {
    std::vector<Pixel> pixels;
    const ColorHistogram histogram = darkHistogram(pixels);
    const std::vector<Vector3> centers = centersIn(60);
    std::vector<uint32_t> groupOf;
    for (const ColorCell& cell : histogram.cells) groupOf.push_back(static_cast<uint32_t>(nearestTo(cell.mean, centers)));
    const std::vector<bool> onBorder = cellsOnBorders(histogram, groupOf, centers);
    ASSERT_EQ(onBorder.size(), histogram.cells.size());
    size_t flagged = 0;
    size_t skipped = 0;
    for (size_t i = 0; i < histogram.cells.size(); ++i) {
        bool straddles = false;
        for (uint32_t place = 0; place < kColorsPerCell; ++place) {
            const Pixel color = colorAt(histogram.occupiedCoarse[i], place);
            const Vector3 point = {static_cast<double>(color.red), static_cast<double>(color.green),
                                   static_cast<double>(color.blue)};
            straddles = straddles || nearestTo(point, centers) != groupOf[i];
        }
        const bool wellFilled = 8 * histogram.cells[i].count * histogram.cells.size() >= 3 * pixels.size();
        EXPECT_EQ(onBorder[i], straddles && wellFilled) << "cell " << i;
        flagged += onBorder[i] ? 1u : 0u;
        skipped += straddles && !wellFilled ? 1u : 0u;
    }
    // Both kinds occur, or the comparison showed nothing.
    EXPECT_GT(flagged, 0u);
    EXPECT_GT(skipped, 0u);
    EXPECT_LT(flagged, histogram.cells.size());
}

TEST(CellColors, EighthsKeepEveryPixelAndSumOfTheirCell) {
    std::vector<Pixel> pixels;
    const ColorHistogram histogram = darkHistogram(pixels);
    std::vector<bool> split(histogram.cells.size());
    for (size_t i = 0; i < split.size(); ++i) split[i] = i % 3 != 0;
    const FinerCells finer = splitCells(pixels, histogram, split);
    ASSERT_EQ(finer.cells.size(), finer.cellOf.size());

    std::vector<ColorCell> total(histogram.cells.size());
    std::vector<size_t> parts(histogram.cells.size(), 0);
    for (size_t p = 0; p < finer.cells.size(); ++p) {
        const uint32_t i = finer.cellOf[p];
        ASSERT_LT(i, histogram.cells.size());
        ASSERT_TRUE(p == 0 || finer.cellOf[p - 1] <= i) << "points out of the histogram's order";
        const ColorCell& point = finer.cells[p];
        ASSERT_GT(point.count, 0u);
        total[i].count += point.count;
        for (size_t c = 0; c < 3; ++c) {
            total[i].sum[c] += point.sum[c];
            EXPECT_DOUBLE_EQ(point.mean[c], static_cast<double>(point.sum[c]) / static_cast<double>(point.count));
            if (!split[i]) continue;
            // An eighth holds the colors of one half of the cell's values in each channel.
            const double low = cellBase(histogram.occupiedCoarse[i], c);
            const double half = (1 << kCellShift) / 2;
            const double start = point.mean[c] < low + half ? low : low + half;
            EXPECT_GE(point.mean[c], start);
            EXPECT_LE(point.mean[c], start + half - 1);
        }
        ++parts[i];
    }
    for (size_t i = 0; i < histogram.cells.size(); ++i) {
        EXPECT_EQ(total[i].count, histogram.cells[i].count) << "cell " << i;
        for (size_t c = 0; c < 3; ++c) EXPECT_EQ(total[i].sum[c], histogram.cells[i].sum[c]) << "cell " << i;
        EXPECT_LE(parts[i], split[i] ? 8u : 1u) << "cell " << i;
    }
}

}  // namespace
