// The mapping stage against a search of the whole palette, pixel for pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "image/quantize/color_histogram.h"
#include "image/quantize/palette_mapping.h"
#include "support/rgb.h"

using namespace colorquant;

namespace {

// The earliest of the nearest entries.
size_t nearestByFullSearch(Pixel color, const std::vector<Pixel>& palette) {
    size_t best = 0;
    for (size_t i = 1; i < palette.size(); ++i) {
        if (perceivedDistance(color, palette[i]) < perceivedDistance(color, palette[best])) best = i;
    }
    return best;
}

std::vector<uint32_t> occupiedCells(const std::vector<Pixel>& pixels) {
    std::set<uint32_t> cells;
    for (const Pixel& p : pixels) cells.insert(coarseCellOf(p));
    return {cells.begin(), cells.end()};
}

// Maps and returns the number of pixels whose result differs from the full search's.
size_t mismatches(const std::vector<Pixel>& pixels, const std::vector<Pixel>& palette,
                  const std::vector<uint32_t>& listedCells, const std::vector<uint32_t>& pixelCounts) {
    std::vector<Pixel> mapped = pixels;
    mapToPalette(mapped, palette, listedCells, pixelCounts);
    size_t wrong = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Pixel expected = palette[nearestByFullSearch(pixels[i], palette)];
        if (mapped[i] != expected) ++wrong;
    }
    return wrong;
}

// Cells said to hold one pixel are searched, cells said to hold many are looked up: every
// other listed cell is taken for a busy one.
size_t mismatches(const std::vector<Pixel>& pixels, const std::vector<Pixel>& palette) {
    const std::vector<uint32_t> cells = occupiedCells(pixels);
    std::vector<uint32_t> counts(cells.size(), 1);
    for (size_t i = 0; i < counts.size(); i += 2) counts[i] = 1000;
    return mismatches(pixels, palette, cells, counts);
}

TEST(PaletteMapping, EqualDistancesGoToTheEarlierEntry) {
    // Both pixels lie as near (8, 0, 3) as (0, 4, 7): 356 and 331.
    const Pixel black = rgb(0, 0, 0);
    const std::vector<Pixel> pixels = {black, rgb(5, 5, 0), black};
    for (const std::vector<Pixel>& palette : {std::vector<Pixel>{rgb(8, 0, 3), rgb(0, 4, 7)},
                                              std::vector<Pixel>{rgb(0, 4, 7), rgb(8, 0, 3)},
                                              std::vector<Pixel>{rgb(200, 0, 0), rgb(0, 4, 7), rgb(8, 0, 3)}}) {
        EXPECT_EQ(mismatches(pixels, palette), 0u);
    }
}

TEST(PaletteMapping, AgreesWithAFullSearchEverywhere) {
    // One pixel in every coarse cell, at a random place in it, plus random pixels; palettes
    // spread out, packed tight (long candidate lists), repeated and single.
    std::mt19937 random(12345);
    auto channel = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<Pixel> pixels;
    for (uint32_t cell = 0; cell < kCoarseCellCount; ++cell) {
        pixels.push_back(rgb(static_cast<int>((cell >> 12) << 2) + channel(0, 3),
                             static_cast<int>(((cell >> 6) & 63) << 2) + channel(0, 3),
                             static_cast<int>((cell & 63) << 2) + channel(0, 3)));
    }
    for (int i = 0; i < 100000; ++i) pixels.push_back(rgb(channel(0, 255), channel(0, 255), channel(0, 255)));

    std::vector<Pixel> spread;
    for (int i = 0; i < 256; ++i) spread.push_back(rgb(channel(0, 255), channel(0, 255), channel(0, 255)));
    std::vector<Pixel> packed;
    for (int i = 0; i < 64; ++i) packed.push_back(rgb(channel(120, 135), channel(60, 70), channel(0, 8)));
    std::vector<Pixel> repeated = {rgb(9, 9, 9), rgb(200, 10, 10), rgb(9, 9, 9), rgb(200, 10, 10)};
    for (const std::vector<Pixel>* palette : {&spread, &packed, &repeated}) {
        EXPECT_EQ(mismatches(pixels, *palette), 0u);
    }
    EXPECT_EQ(mismatches(pixels, {rgb(77, 1, 254)}), 0u);
    // Cells left off the list are searched in full.
    const std::vector<uint32_t> listed = occupiedCells(std::vector<Pixel>(pixels.begin(), pixels.begin() + 1000));
    EXPECT_EQ(mismatches(pixels, spread, listed, std::vector<uint32_t>(listed.size(), 1000)), 0u);
}

}  // namespace
