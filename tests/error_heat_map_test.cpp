// The error heat map: a ramp even in lightness from black, and each pixel's distance on it.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "viewer/error_heat_map.h"

using namespace colorquant;

namespace {

TEST(ErrorHeatMapTest, RampRisesEvenlyInLightnessFromBlack) {
    const std::array<Pixel, 256>& ramp = heatRamp();
    EXPECT_EQ(ramp[0], Pixel(0, 0, 0));
    for (size_t i = 0; i < ramp.size(); ++i)
        EXPECT_NEAR(lightnessOf(ramp[i]), 95.0 * static_cast<double>(i) / 255, 0.6) << i << " (sRGB rounding only)";
    // Not a grey ramp: the middle is a strong color, the end a yellow.
    EXPECT_GT(ramp[128].red, ramp[128].green + 60);
    EXPECT_GT(ramp[255].green, ramp[255].blue + 60);
    EXPECT_GT(ramp[255].red, ramp[255].blue + 60);
}

TEST(ErrorHeatMapTest, EachPixelShowsItsDistance) {
    // Distances 0, 5 (3-4-0), 25 (0-0-25 on both sides of a channel), 50 and 300: with a
    // scale of 50 entries 0, 26 (25.5 rounds away from zero), 128, 255, and 255 past the scale.
    Image plain, picture;
    plain.width = picture.width = 5;
    plain.height = picture.height = 1;
    plain.pixels = {Pixel(10, 10, 10), Pixel(100, 100, 100), Pixel(200, 0, 0), Pixel(0, 0, 0), Pixel(0, 0, 0)};
    picture.pixels = {Pixel(10, 10, 10), Pixel(100, 104, 103), Pixel(175, 0, 0), Pixel(0, 30, 40), Pixel(0, 0, 255)};
    const Image map = heatMap(picture, plain, 50);
    const std::array<Pixel, 256>& ramp = heatRamp();
    const std::vector<Pixel> expected{ramp[0], ramp[26], ramp[128], ramp[255], ramp[255]};
    EXPECT_EQ(map.pixels, expected);
    EXPECT_EQ(map.width, 5);
    EXPECT_EQ(map.height, 1);

    // The scale: the 99.9th percentile of the distances, up to 1, 2 or 5 times a power of 10.
    EXPECT_EQ(heatScale(plain, plain), 1);
    EXPECT_EQ(heatScale(picture, plain), 500) << "with 5 pixels the largest, 255, counts";
    Image many = plain, manyPlain = plain;
    many.width = manyPlain.width = 2000;
    many.pixels.assign(2000, Pixel(0, 0, 12));
    manyPlain.pixels.assign(2000, Pixel(0, 0, 0));
    many.pixels[7] = Pixel(255, 255, 255);
    EXPECT_EQ(heatScale(many, manyPlain), 20) << "one pixel in 2000 is past the percentile";
    EXPECT_EQ(heatCaption(20), "error: black 0 to yellow 20 (RGB distance)");

    EXPECT_THROW(heatMap(picture, plain, 0), std::invalid_argument);
    EXPECT_THROW(heatScale(many, plain), std::invalid_argument);

    // A picture kept as palette indices gives the same scale and map, read in its colors.
    IndexedPicture indexed;
    ASSERT_TRUE(indexedFrom(picture, picture.pixels, indexed));
    EXPECT_EQ(heatScale(indexed, plain), heatScale(picture, plain));
    EXPECT_EQ(heatIndexed(indexed, plain, 50).indices, heatIndexed(picture, plain, 50).indices);
    EXPECT_THROW(heatScale(indexed, manyPlain), std::invalid_argument);
    const auto sharedIndexed = std::make_shared<const IndexedPicture>(indexed);
    EXPECT_EQ(materialized(*heatRuled(sharedIndexed, std::make_shared<const Image>(plain), 50)).pixels, expected)
        << "the map as a rule over the two";
}

}  // namespace
