// The classic palettes, each on small pictures whose palettes are worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "image/quantize/classic_palettes.h"
#include "image/quantize/parallel_ranges.h"
#include "support/rgb.h"

using namespace colorquant;

namespace {

// count pixels of each color, in the order given.
struct Run {
    Pixel color;
    int count;
};

std::vector<Pixel> pictureOf(const std::vector<Run>& runs) {
    std::vector<Pixel> pixels;
    for (const Run& run : runs) pixels.insert(pixels.end(), static_cast<size_t>(run.count), run.color);
    return pixels;
}

// A picture of many colors over the whole cube, the same every time.
std::vector<Pixel> manyColors(int32_t width, int32_t height) {
    std::vector<Pixel> pixels;
    uint32_t state = 12345;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            pixels.push_back(rgb(x * 255 / width + static_cast<int>(state >> 28), y * 255 / height,
                                 static_cast<int>(state >> 24)));
        }
    }
    return pixels;
}

struct Case {
    const char* name;
    ClassicPalette algorithm;
    std::vector<Run> picture;
    int budget;
    std::vector<Pixel> palette;
};

TEST(ClassicPalettes, GiveThePalettesWorkedOutByHand) {
    const std::vector<Case> cases = {
        // Counts 5, 3, 2, 2, 1: the three most frequent, the earlier color of the two with 2.
        {"popularity keeps the most frequent colors",
         ClassicPalette::popularity,
         {{rgb(200, 0, 0), 5}, {rgb(0, 200, 0), 3}, {rgb(0, 0, 200), 2}, {rgb(0, 0, 100), 2}, {rgb(50, 50, 50), 1}},
         3,
         {rgb(0, 0, 100), rgb(0, 200, 0), rgb(200, 0, 0)}},
        // Red spreads over 240, green over 30: the cut runs across red, at the median pixel (6
        // of 12 are in the first column), not the median color.
        {"median cut across the longer side at the median pixel",
         ClassicPalette::medianCut,
         {{rgb(0, 0, 0), 3}, {rgb(0, 30, 0), 3}, {rgb(80, 0, 0), 1}, {rgb(80, 30, 0), 1},
          {rgb(160, 0, 0), 1}, {rgb(160, 30, 0), 1}, {rgb(240, 0, 0), 1}, {rgb(240, 30, 0), 1}},
         2,
         {rgb(0, 15, 0), rgb(160, 15, 0)}},
        // The same with green the longer side.
        {"median cut across green where green spreads more",
         ClassicPalette::medianCut,
         {{rgb(0, 0, 0), 3}, {rgb(30, 0, 0), 3}, {rgb(0, 80, 0), 1}, {rgb(30, 80, 0), 1},
          {rgb(0, 160, 0), 1}, {rgb(30, 160, 0), 1}, {rgb(0, 240, 0), 1}, {rgb(30, 240, 0), 1}},
         2,
         {rgb(15, 0, 0), rgb(15, 160, 0)}},
        // Three boxes: the two of 6 pixels tie, and the earlier, the first column, is cut across
        // green (red is one value there).
        {"median cut cuts the fullest box next",
         ClassicPalette::medianCut,
         {{rgb(0, 0, 0), 3}, {rgb(0, 30, 0), 3}, {rgb(80, 0, 0), 1}, {rgb(80, 30, 0), 1},
          {rgb(160, 0, 0), 1}, {rgb(160, 30, 0), 1}, {rgb(240, 0, 0), 1}, {rgb(240, 30, 0), 1}},
         3,
         {rgb(0, 0, 0), rgb(0, 30, 0), rgb(160, 15, 0)}},
        // 5 pixels along red: the median cut puts 0, 10 and 20 on one side (the third pixel
        // reaches half), 30 and 200 on the other, centers 10 and 115; 30 lies nearer 10, moves,
        // and the centers settle at 15 and 200.
        {"median cut of a lopsided picture",
         ClassicPalette::medianCut,
         {{rgb(0, 0, 0), 1}, {rgb(10, 0, 0), 1}, {rgb(20, 0, 0), 1}, {rgb(30, 0, 0), 1}, {rgb(200, 0, 0), 1}},
         2,
         {rgb(10, 0, 0), rgb(115, 0, 0)}},
        {"k-means moves the lopsided cut to the gap",
         ClassicPalette::kMeans,
         {{rgb(0, 0, 0), 1}, {rgb(10, 0, 0), 1}, {rgb(20, 0, 0), 1}, {rgb(30, 0, 0), 1}, {rgb(200, 0, 0), 1}},
         2,
         {rgb(15, 0, 0), rgb(200, 0, 0)}},
        // Two pairs of colors one bit apart, each pair under one node of the seventh level: on
        // the fourth leaf the pair of fewer pixels (2 against 6) is merged, (255, 255, 254.5)
        // rounding up.
        {"octree merges the node of fewest pixels",
         ClassicPalette::octree,
         {{rgb(0, 0, 0), 5}, {rgb(0, 0, 1), 1}, {rgb(255, 255, 254), 1}, {rgb(255, 255, 255), 1}},
         3,
         {rgb(0, 0, 0), rgb(0, 0, 1), rgb(255, 255, 255)}},
        // At 2, the third leaf (the first of the pair) makes the node of 1 pixel a leaf, which
        // leaves three; then the black pair (6) is merged, its mean (0, 0, 1/6) rounding to
        // black, and the fourth color joins the leaf its node became.
        {"octree merges again until the budget holds",
         ClassicPalette::octree,
         {{rgb(0, 0, 0), 5}, {rgb(0, 0, 1), 1}, {rgb(255, 255, 254), 1}, {rgb(255, 255, 255), 1}},
         2,
         {rgb(0, 0, 0), rgb(255, 255, 255)}},
        // Three octants at a budget of 2: the nodes reduce up to the root's children; blue, of
        // fewest pixels, joins red (nearer than green: 9 x 255^2 against 14 x 255^2), giving
        // (4 x 255 / 5, 0, 255 / 5).
        {"octree joins the root's smallest leaf to its nearest",
         ClassicPalette::octree,
         {{rgb(255, 0, 0), 4}, {rgb(0, 255, 0), 2}, {rgb(0, 0, 255), 1}},
         2,
         {rgb(0, 255, 0), rgb(204, 0, 51)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classicPalette(c.algorithm, pictureOf(c.picture), c.budget), c.palette);
    }
}

TEST(ClassicPalettes, KeepAPictureOfFewColorsExactly) {
    const std::vector<Pixel> pixels = pictureOf({{rgb(9, 8, 7), 3}, {rgb(200, 1, 2), 1}, {rgb(3, 250, 90), 7}});
    for (const ClassicPalette algorithm : kClassicPalettes) {
        SCOPED_TRACE(nameOf(algorithm));
        EXPECT_EQ(classicPalette(algorithm, pixels, 3), (std::vector<Pixel>{rgb(3, 250, 90), rgb(9, 8, 7), rgb(200, 1, 2)}));
        EXPECT_EQ(classicPalette(algorithm, pixels, 256).size(), 3u);
    }
}

// Every budget gives at least two colors and at most the budget, distinct and in color order:
// the octree's reduction alone would leave one color below 8.
TEST(ClassicPalettes, KeepWithinEveryBudget) {
    const std::vector<Pixel> pixels = manyColors(160, 120);
    for (const ClassicPalette algorithm : kClassicPalettes) {
        for (const int budget : {2, 3, 5, 7, 8, 9, 16, 100, 255, 256}) {
            SCOPED_TRACE(std::string(nameOf(algorithm)) + " at " + std::to_string(budget));
            const std::vector<Pixel> palette = classicPalette(algorithm, pixels, budget);
            EXPECT_GE(palette.size(), 2u);
            EXPECT_LE(palette.size(), static_cast<size_t>(budget));
            for (size_t i = 1; i < palette.size(); ++i) EXPECT_TRUE(inColorOrder(palette[i - 1], palette[i]));
        }
    }
}

// Large enough that the histogram is counted in several blocks.
TEST(ClassicPalettes, SameForAnyThreadCountAndRun) {
    const std::vector<Pixel> pixels = manyColors(1100, 500);
    for (const ClassicPalette algorithm : kClassicPalettes) {
        SCOPED_TRACE(nameOf(algorithm));
        setWorkerThreads(1);
        const std::vector<Pixel> alone = classicPalette(algorithm, pixels, 64);
        setWorkerThreads(7);
        EXPECT_EQ(classicPalette(algorithm, pixels, 64), alone);
        setWorkerThreads(0);
        EXPECT_EQ(classicPalette(algorithm, pixels, 64), alone);
    }
}

TEST(ClassicPalettes, RefuseBudgetsOutOfRangeAndGiveNoneForNoPixels) {
    const std::vector<Pixel> pixels(4, rgb(1, 2, 3));
    for (const ClassicPalette algorithm : kClassicPalettes) {
        SCOPED_TRACE(nameOf(algorithm));
        EXPECT_THROW(classicPalette(algorithm, pixels, 1), std::invalid_argument);
        EXPECT_THROW(classicPalette(algorithm, pixels, 257), std::invalid_argument);
        EXPECT_TRUE(classicPalette(algorithm, std::vector<Pixel>{}, 16).empty());
        EXPECT_EQ(classicPalette(algorithm, pixels, 16), std::vector<Pixel>{rgb(1, 2, 3)});
    }
}

}  // namespace
