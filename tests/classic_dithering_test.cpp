// The classic ditherings: the threshold matrices' known values, and pictures whose drawing is
// worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "image/quantize/classic_dithering.h"
#include "image/quantize/error_diffusion.h"
#include "image/quantize/parallel_ranges.h"
#include "image/quantize/threshold_matrices.h"
#include "support/rgb.h"

using namespace colorquant;

namespace {

const std::vector<Pixel> kBlackAndWhite = {rgb(0, 0, 0), rgb(255, 255, 255)};

std::vector<Pixel> flat(int32_t width, int32_t height, int grey) {
    return std::vector<Pixel>(static_cast<size_t>(width) * static_cast<size_t>(height), rgb(grey, grey, grey));
}

std::vector<uint8_t> drawn(Dithering dithering, const std::vector<Pixel>& pixels, int32_t width, int32_t height,
                           const std::vector<Pixel>& palette) {
    std::vector<uint8_t> indices;
    drawInPalette(dithering, pixels, width, height, palette, indices);
    return indices;
}

TEST(ThresholdMatrices, BayerMatricesHoldTheirKnownValues) {
    EXPECT_EQ(bayerMatrix(2).rank, (std::vector<uint32_t>{0, 2, 3, 1}));
    EXPECT_EQ(bayerMatrix(4).rank, (std::vector<uint32_t>{0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5}));
    const ThresholdMatrix eight = bayerMatrix(8);
    ASSERT_EQ(eight.side, 8u);
    EXPECT_EQ(std::vector<uint32_t>(eight.rank.begin(), eight.rank.begin() + 8),
              (std::vector<uint32_t>{0, 32, 8, 40, 2, 34, 10, 42}));
    EXPECT_EQ(std::vector<uint32_t>(eight.rank.begin() + 56, eight.rank.end()),
              (std::vector<uint32_t>{63, 31, 55, 23, 61, 29, 53, 21}));
    EXPECT_THROW(bayerMatrix(6), std::invalid_argument);
    EXPECT_THROW(bayerMatrix(1), std::invalid_argument);
}

// Each rank once, the same matrix every time, and the first sixteenth of the ranks (the
// places a dark area lights first) spread apart: blue noise leaves no two of them touching,
// where as many places taken at random would nearly always have neighbours.
TEST(ThresholdMatrices, BlueNoiseRanksEveryPlaceOnceAndSpreadsTheFirstOnes) {
    const ThresholdMatrix& matrix = blueNoiseMatrix();
    ASSERT_EQ(matrix.side, 64u);
    std::vector<uint32_t> sorted = matrix.rank;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);
    EXPECT_EQ(voidAndCluster(64, 1.5, 1).rank, matrix.rank);

    std::vector<size_t> first;
    for (size_t p = 0; p < matrix.rank.size(); ++p) {
        if (matrix.rank[p] < 256) first.push_back(p);
    }
    int32_t closest = 64 * 64;
    for (size_t i = 0; i < first.size(); ++i) {
        for (size_t j = i + 1; j < first.size(); ++j) {
            const int32_t dx0 = std::abs(static_cast<int32_t>(first[i] % 64) - static_cast<int32_t>(first[j] % 64));
            const int32_t dy0 = std::abs(static_cast<int32_t>(first[i] / 64) - static_cast<int32_t>(first[j] / 64));
            const int32_t dx = std::min(dx0, 64 - dx0), dy = std::min(dy0, 64 - dy0);
            closest = std::min(closest, dx * dx + dy * dy);
        }
    }
    EXPECT_GE(closest, 4);
}

TEST(ClassicDithering, TheOrderedSpreadIsTheStepBetweenNeighbouringColors) {
    EXPECT_EQ(orderedSpreadOf(kBlackAndWhite), 255.f);
    EXPECT_EQ(orderedSpreadOf(reducedGridColors()), 64.f);
    EXPECT_EQ(orderedSpreadOf({rgb(5, 5, 5), rgb(5, 5, 5)}), 0.f);
}

// A quarter grey (64) in black and white: the ordered ditherings light the places of the
// highest quarter of ranks, exactly (64 + 255 x ((rank + 1/2) / n - 1/2) passes 127.5 from
// rank 12 of 16, 48 of 64, 3068 of 4096); Floyd-Steinberg and Jarvis-Judice-Ninke come near a
// quarter, and Atkinson, which drops a quarter of every error, lights fewer (718 of 4096): its
// known loss of shadows.
TEST(ClassicDithering, AQuarterGreyLightsAQuarterOfThePixels) {
    const int32_t side = 64;
    const std::vector<Pixel> grey = flat(side, side, 64);
    struct Case {
        Dithering dithering;
        double low, high;  // the share of white pixels
    };
    const Case cases[] = {
        {Dithering::none, 0, 0},
        {Dithering::bayer4, 0.25, 0.25},
        {Dithering::bayer8, 0.25, 0.25},
        {Dithering::blueNoise, 1028.0 / 4096, 1028.0 / 4096},
        {Dithering::floydSteinberg, 0.24, 0.26},
        {Dithering::atkinson, 0.17, 0.18},
        {Dithering::jarvisJudiceNinke, 0.24, 0.26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.dithering));
        const std::vector<uint8_t> indices = drawn(c.dithering, grey, side, side, kBlackAndWhite);
        const double white = static_cast<double>(std::count(indices.begin(), indices.end(), 1)) / static_cast<double>(indices.size());
        EXPECT_GE(white, c.low);
        EXPECT_LE(white, c.high);
    }
    // Bayer's 4 x 4: white where the rank is 12 to 15.
    const std::vector<uint8_t> bayer = drawn(Dithering::bayer4, flat(4, 4, 64), 4, 4, kBlackAndWhite);
    EXPECT_EQ(bayer, (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0}));
    // Half grey: ranks 8 to 15 (128 + 255 x (8.5 / 16 - 1/2) is 136, rank 7 gives 120).
    const std::vector<uint8_t> half = drawn(Dithering::bayer4, flat(4, 4, 128), 4, 4, kBlackAndWhite);
    EXPECT_EQ(half, (std::vector<uint8_t>{0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0}));
}

// Grey 96 over 3 x 2 pixels, worked out share by share.
// Atkinson (eighths): (0,0) 96 black, 12 to each of (1,0) (2,0) (0,1) (1,1); (1,0) 108 black,
// 13.5 to (2,0) (0,1) (1,1) (2,1); (2,0) 121.5 black, 15.1875 to (1,1) (2,1); (0,1) 121.5
// black, 15.1875 to (1,1) (2,1); (1,1) 96 + 12 + 13.5 + 2 x 15.1875 = 151.875 white, its error
// -103.125 an eighth of it to (2,1); (2,1) 96 + 13.5 + 2 x 15.1875 - 12.89 = 126.98 black.
// Jarvis-Judice-Ninke (48ths): (0,0) black, 14 to (1,0) and (0,1), 10 to (2,0) and (1,1), 6 to
// (2,1); (1,0) 110 black, 16.04 to (2,0) and (1,1), 11.46 to (0,1) and (2,1); (2,0) 122.04
// black, 7.63 to (0,1), 12.71 to (1,1), 17.80 to (2,1); (0,1) 96 + 14 + 11.46 + 7.63 = 129.09
// white, -125.91: -18.36 to (1,1), -13.12 to (2,1); (1,1) 116.39 black, 16.97 to (2,1);
// (2,1) 96 + 6 + 11.46 + 17.80 - 13.12 + 16.97 = 135.11 white.
TEST(ClassicDithering, KernelsDrawATinyGreyAsWorkedOutByHand) {
    const std::vector<Pixel> grey = flat(3, 2, 96);
    EXPECT_EQ(drawn(Dithering::atkinson, grey, 3, 2, kBlackAndWhite), (std::vector<uint8_t>{0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(drawn(Dithering::jarvisJudiceNinke, grey, 3, 2, kBlackAndWhite), (std::vector<uint8_t>{0, 0, 0, 1, 0, 1}));
    // One row of 120: Atkinson passes 15 to each of the next two, so the second (135) turns
    // white and its -15 cancels the third's gain.
    EXPECT_EQ(drawn(Dithering::atkinson, flat(3, 1, 120), 3, 1, kBlackAndWhite), (std::vector<uint8_t>{0, 1, 0}));
}

std::vector<Pixel> noise(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Pixel> pixels;
    for (int32_t i = 0; i < width * height; ++i) {
        const uint32_t v = static_cast<uint32_t>(random());
        pixels.push_back(rgb(v & 255, (v >> 8) & 255, (v >> 16) & 255));
    }
    return pixels;
}

// Without dithering each pixel takes its nearest entry by the quantizer's distance, the
// earlier of two as near (the palette repeats a color to show it).
TEST(ClassicDithering, NoneTakesTheNearestEntry) {
    std::vector<Pixel> palette = noise(23, 1, 5);
    palette.push_back(palette[3]);
    const std::vector<Pixel> pixels = noise(97, 31, 6);
    const std::vector<uint8_t> indices = drawn(Dithering::none, pixels, 97, 31, palette);
    ASSERT_EQ(indices.size(), pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        size_t best = 0;
        for (size_t k = 1; k < palette.size(); ++k) {
            if (perceivedDistance(pixels[i], palette[k]) < perceivedDistance(pixels[i], palette[best])) best = k;
        }
        ASSERT_EQ(indices[i], best) << i;
    }
}

// Tall enough for several blocks of rows and bands of diffusion.
TEST(ClassicDithering, SameForAnyThreadCountAndRun) {
    const int32_t width = 301, height = 811;
    const std::vector<Pixel> pixels = noise(width, height, 7);
    const std::vector<Pixel> palette = noise(40, 1, 8);
    for (const Dithering dithering : kDitherings) {
        SCOPED_TRACE(nameOf(dithering));
        setWorkerThreads(1);
        const std::vector<uint8_t> alone = drawn(dithering, pixels, width, height, palette);
        setWorkerThreads(5);
        EXPECT_EQ(drawn(dithering, pixels, width, height, palette), alone);
        setWorkerThreads(0);
        EXPECT_EQ(drawn(dithering, pixels, width, height, palette), alone);
    }
}

TEST(ClassicDithering, RefusesAPaletteOrSizeOutOfBounds) {
    const std::vector<Pixel> pixels = flat(4, 3, 10);
    std::vector<uint8_t> indices;
    for (const Dithering dithering : kDitherings) {
        SCOPED_TRACE(nameOf(dithering));
        EXPECT_THROW(drawInPalette(dithering, pixels, 4, 3, {}, indices), std::invalid_argument);
        EXPECT_THROW(drawInPalette(dithering, pixels, 4, 3, std::vector<Pixel>(257), indices), std::invalid_argument);
        EXPECT_THROW(drawInPalette(dithering, pixels, 5, 3, kBlackAndWhite, indices), std::invalid_argument);
        EXPECT_THROW(drawInPalette(dithering, pixels, -4, -3, kBlackAndWhite, indices), std::invalid_argument);
        drawInPalette(dithering, {}, 0, 0, kBlackAndWhite, indices);
        EXPECT_TRUE(indices.empty());
    }
}

}  // namespace
