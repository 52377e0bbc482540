// The nearest-color search of error diffusion against a search of the whole palette.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image/quantize/nearest_color.h"
#include "support/rgb.h"

using namespace colorquant;

namespace {

// The earliest of the nearest entries.
uint32_t nearestByFullSearch(int red, int green, int blue, const std::vector<Pixel>& palette) {
    uint32_t best = 0;
    // Starting at the largest value lets the first entry take the lead. An empty palette would
    // skip the loop and give index 0.
    int bestDistance = INT32_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
        const int d = perceivedDistance(red, green, blue, palette[i]);
        // Strictly less, so a later entry at the same distance does not replace an earlier one:
        // distances 9, 4, 4 give index 1.
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<uint32_t>(i);
        }
    }
    return best;
}

// The same size and seed give the same palette on each run of one build, so a failure can be
// repeated.
std::vector<Pixel> randomPalette(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<Pixel> palette;
    for (size_t i = 0; i < size; ++i) palette.push_back(rgb(value(random), value(random), value(random)));
    return palette;
}

TEST(NearestColor, AgreesWithAFullSearchOfThePalette) {
    struct Case {
        const char* name;
        std::vector<Pixel> palette;
    };
    std::vector<Pixel> grid;
    // Four entries, v = 0, 64, 128 and 192: red and green climb while blue falls, from (0, 0, 255)
    // to (192, 192, 63).
    for (int v = 0; v < 256; v += 64) grid.push_back(rgb(v, v, 255 - v));
    std::vector<Pixel> twins = randomPalette(20, 7);
    twins.insert(twins.begin() + 5, twins.begin() + 10, twins.begin() + 15);  // equal entries: the first wins
    const Case cases[] = {
        {"one color", {rgb(10, 200, 30)}},
        {"cube corners", {rgb(0, 0, 0), rgb(255, 255, 255), rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255)}},
        {"two colors a cell apart", {rgb(100, 100, 100), rgb(104, 100, 100)}},
        {"colors equally far from cell corners", {rgb(2, 2, 2), rgb(6, 6, 6), rgb(2, 6, 2)}},
        {"colors equally far from corners of a block of cells", {rgb(4, 4, 4), rgb(11, 11, 11), rgb(4, 11, 4), rgb(11, 4, 11)}},
        {"diagonal", grid},
        {"64 random", randomPalette(64, 1)},
        {"256 random", randomPalette(256, 2)},
        {"repeated entries", twins},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built outside the pass loop: a new object for each pass would start without the answers
        // of the first, and those kept in its table would go untested.
        NearestColor nearestColor(c.palette);
        std::mt19937 random(3);
        std::uniform_int_distribution<int> value(0, 255);
        // Mismatches are counted, so a palette that fails gives one failure under its traced name
        // instead of thousands.
        size_t wrong = 0;
        // Every color of a band through the cube's diagonal (each cell met from all its
        // colors), then random colors, each twice: the second answer comes from the table.
        for (int pass = 0; pass < 2; ++pass) {
            for (int r = 0; r < 256; r += 3) {
                // Green runs from 12 below red to 11 above it, clipped to the cube: r = 0 gives 0
                // to 11, r = 255 gives 243 to 255.
                for (int g = std::max(0, r - 12); g < std::min(256, r + 12); ++g) {
                    // Indices are compared, not distances, so a tie settled on a later entry
                    // counts as wrong too.
                    for (int b = 0; b < 256; b += 5) wrong += nearestColor.nearest(r, g, b) != nearestByFullSearch(r, g, b, c.palette);
                }
            }
            for (int i = 0; i < 20000; ++i) {
                const int r = value(random), g = value(random), b = value(random);
                wrong += nearestColor.nearest(r, g, b) != nearestByFullSearch(r, g, b, c.palette);
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Both sides of the upper bound are tried, 257 and 256 entries. The size is checked on
// construction, before any search.
TEST(NearestColor, RefusesPalettesOfNoneOrMoreThan256Colors) {
    EXPECT_THROW(NearestColor(std::vector<Pixel>{}), std::invalid_argument);
    EXPECT_THROW(NearestColor(randomPalette(257, 4)), std::invalid_argument);
    EXPECT_NO_THROW(NearestColor(randomPalette(256, 4)));
}

}  // namespace
