// CIEDE2000 against published pairs, and the palette judged by it on a dark picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "image/quantize/color_difference.h"
#include "image/quantize/color_quantize.h"
#include "image/quantize/error_diffusion.h"
#include "support/rgb.h"

using namespace colorquant;

namespace {

TEST(ColorDifference, MatchesThePublishedPairs) {
    // Sharma, Wu and Dalal (2005): pairs chosen to catch the formula's usual slips (hue across
    // 0 and 180 degrees, a grey against a color, the blue region's rotation term).
    struct Pair {
        LabColor first, second;
        double expected;
    };
    const Pair pairs[] = {
        {{50.0, 2.6772, -79.7751}, {50.0, 0.0, -82.7485}, 2.0425},
        {{50.0, -1.0, 2.0}, {50.0, 0.0, 0.0}, 2.3669},
        {{50.0, 2.49, -0.001}, {50.0, -2.49, 0.0011}, 7.2195},
        {{50.0, 2.5, 0.0}, {73.0, 25.0, -18.0}, 27.1492},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    for (const Pair& pair : pairs) {
        EXPECT_NEAR(ciede2000(pair.first, pair.second), pair.expected, 1e-4);
        EXPECT_NEAR(ciede2000(pair.second, pair.first), pair.expected, 1e-4);
    }
    const LabColor white = labOf(rgb(255, 255, 255));
    EXPECT_NEAR(white[0], 100.0, 1e-3);
    EXPECT_NEAR(white[1], 0.0, 1e-3);
    EXPECT_NEAR(white[2], 0.0, 1e-3);
    EXPECT_NEAR(labOf(rgb(0, 0, 0))[0], 0.0, 1e-9);
}

TEST(ColorDifference, MeansOverAllPixelsAndTheDarkOnes) {
    const std::vector<Pixel> reference = {rgb(0, 0, 0), rgb(0, 0, 0), rgb(255, 255, 255), rgb(200, 200, 200)};
    std::vector<Pixel> result = reference;
    const DifferenceMeans same = meanDifference(reference, result);
    EXPECT_EQ(same.all, 0.0);
    EXPECT_EQ(same.darkPixels, 2u);
    result[0] = rgb(10, 10, 10);
    const double step = ciede2000(labOf(rgb(0, 0, 0)), labOf(rgb(10, 10, 10)));
    const DifferenceMeans one = meanDifference(reference, result);
    EXPECT_NEAR(one.all, step / 4, 1e-12);
    EXPECT_NEAR(one.dark, step / 2, 1e-12);
}

// A night scene: a dark blue sky over dark green hills, in slow gradients, every pixel below
// L* 30. Near black, equal steps of red, green and blue are far from equal to the eye, and a
// palette placed by plain squared RGB differences spends its few colors where they show least.
Pixel nightScene(int x, int y) {
    const double red = 8 + 30.0 * x / 96 + 10 * std::sin(y / 7.0);
    const double green = 10 + 45.0 * y / 64 + 8 * std::cos(x / 9.0);
    const double blue = 20 + 40 * (1 - y / 64.0) + 10 * std::sin((x + y) / 11.0);
    auto value = [](double v) { return std::max(0, static_cast<int>(v)); };
    return rgb(value(red), value(green), value(blue));
}

TEST(PerceivedPalette, SpendsItsColorsWhereTheEyeSeesThemInTheDark) {
    std::vector<Pixel> pixels;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 96; ++x) pixels.push_back(nightScene(x, y));
    }
    const std::vector<Pixel> picture = pixels;
    ASSERT_FALSE(quantizeColors(pixels, 8).failed());
    const DifferenceMeans means = meanDifference(picture, pixels);
    EXPECT_EQ(means.darkPixels, picture.size());
    // Eight colors placed by plain squared RGB differences leave a mean CIEDE2000 of 4.68 here;
    // weighted as the eye sees, 4.27.
    EXPECT_LT(means.all, 4.45);
}

// A grey picture of many tones with small saturated marks, 12 x 12 down to 4 x 4 pixels: a few
// dozen pixels of each color against 120 000 grey ones. A palette that minimises the squared
// error over pixels needs its 16 entries for the greys and leaves the smallest marks grey.
struct Mark {
    Pixel color;
    int side, left, top;
};
const Mark kMarks[] = {
    {rgb(230, 20, 20), 12, 40, 40}, {rgb(20, 170, 40), 10, 120, 40}, {rgb(30, 40, 220), 8, 200, 40},
    {rgb(240, 220, 20), 6, 280, 40}, {rgb(220, 30, 200), 4, 360, 40},
};
constexpr int kMarksWidth = 400;
constexpr int kMarksHeight = 300;

Pixel markedGrey(int x, int y) {
    for (const Mark& mark : kMarks) {
        if (x >= mark.left && x < mark.left + mark.side && y >= mark.top && y < mark.top + mark.side) return mark.color;
    }
    // Mostly light tones, thinning out towards the dark ones, as in a photograph of pale wood.
    const double t = static_cast<double>(y) / kMarksHeight;
    const int grey = static_cast<int>(235 - 90 * t * t * t + 6 * std::sin(x / 13.0) + 4 * std::cos((x + 2 * y) / 7.0));
    return rgb(static_cast<uint32_t>(grey), static_cast<uint32_t>(grey), static_cast<uint32_t>(grey));
}

// The largest CIEDE2000 between a mark's color and the mean of its pixels in linear light (so
// that a diffused mark counts as the color it mixes).
double worstMark(const std::vector<Pixel>& pixels) {
    auto linear = [](uint8_t v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    auto encoded = [](double l) {
        const double c = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        return static_cast<uint32_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
    };
    double worst = 0;
    for (const Mark& mark : kMarks) {
        double sum[3] = {0, 0, 0};
        for (int y = mark.top; y < mark.top + mark.side; ++y) {
            for (int x = mark.left; x < mark.left + mark.side; ++x) {
                const Pixel p = pixels[static_cast<size_t>(y * kMarksWidth + x)];
                sum[0] += linear(p.red);
                sum[1] += linear(p.green);
                sum[2] += linear(p.blue);
            }
        }
        const double n = mark.side * mark.side;
        const Pixel seen = rgb(encoded(sum[0] / n), encoded(sum[1] / n), encoded(sum[2] / n));
        worst = std::max(worst, ciede2000(labOf(mark.color), labOf(seen)));
    }
    return worst;
}

TEST(PerceivedPalette, KeepsSmallSaturatedMarksTheirColor) {
    std::vector<Pixel> picture;
    for (int y = 0; y < kMarksHeight; ++y) {
        for (int x = 0; x < kMarksWidth; ++x) picture.push_back(markedGrey(x, y));
    }
    for (const int colorCount : {16, 64}) {
        SCOPED_TRACE(std::to_string(colorCount) + " colors");
        std::vector<Pixel> plain = picture;
        std::vector<Pixel> palette;
        ASSERT_FALSE(quantizeColors(plain, colorCount, palette).failed());
        EXPECT_LE(worstMark(plain), 10.0);
        std::vector<Pixel> diffused;
        ASSERT_FALSE(diffuseErrors(picture, kMarksWidth, kMarksHeight, palette, diffused).failed());
        EXPECT_LE(worstMark(diffused), 10.0);
    }
}

}  // namespace
