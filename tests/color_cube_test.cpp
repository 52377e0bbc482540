// The color cube's arithmetic: known colors at known screen places, the drag and the wheel,
// and the weighted sample of the picture's colors.
#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "viewer/color_cube.h"

using namespace colorquant;

namespace {

constexpr double kHalf = 127.5;

TEST(ColorCubeTest, KnownColorsLandAtKnownPlaces) {
    // 300 x 200: the centre at (150, 100), a side of the cube at the centre's depth 300 / 3 pixels.
    constexpr double pi = std::numbers::pi;
    const CubeView front{0, 0, 3};
    const CubeView turned{pi / 2, 0, 3};    // blue's face to the right, red's away
    const CubeView fromAbove{0, pi / 2, 3};  // green's face toward the eye, blue's down
    const struct {
        const char* name;
        CubeView view;
        double red, green, blue;
        ScreenPoint expected;
    } cases[] = {
        {"grey", front, kHalf, kHalf, kHalf, {150, 100, 3}},
        {"red face", front, 255, kHalf, kHalf, {200, 100, 3}},
        {"green face", front, kHalf, 255, kHalf, {150, 150, 3}},
        {"blue face", front, kHalf, kHalf, 255, {150, 100, 2.5}},
        {"white", front, 255, 255, 255, {210, 160, 2.5}},
        {"black", front, 0, 0, 0, {150 - 150 / 3.5, 100 - 150 / 3.5, 3.5}},
        {"red face turned", turned, 255, kHalf, kHalf, {150, 100, 3.5}},
        {"blue face turned", turned, kHalf, kHalf, 255, {200, 100, 3}},
        {"green face from above", fromAbove, kHalf, 255, kHalf, {150, 100, 2.5}},
        {"blue face from above", fromAbove, kHalf, kHalf, 255, {150, 50, 3}},
        {"nearer", CubeView{0, 0, 2}, 255, kHalf, kHalf, {225, 100, 2}},
    };
    for (const auto& c : cases) {
        const ScreenPoint p = projectColor(c.red, c.green, c.blue, c.view, 300, 200);
        EXPECT_NEAR(p.x, c.expected.x, 1e-9) << c.name;
        EXPECT_NEAR(p.y, c.expected.y, 1e-9) << c.name;
        EXPECT_NEAR(p.depth, c.expected.depth, 1e-9) << c.name;
    }
}

TEST(ColorCubeTest, DragTurnsAndWheelBringsNearerWithinBounds) {
    CubeView view{0, 0, 3};
    turnCube(view, 100, -50);
    EXPECT_NEAR(view.yaw, 1.0, 1e-12);
    EXPECT_NEAR(view.pitch, 0.5, 1e-12) << "dragging down tips the top toward the eye";
    turnCube(view, 0, -1000);
    EXPECT_NEAR(view.pitch, std::numbers::pi / 2, 1e-12);
    turnCube(view, 700, 0);
    EXPECT_LE(std::abs(view.yaw), std::numbers::pi) << "the turn stays within one revolution";
    bringCubeNearer(view, 1);
    EXPECT_NEAR(view.distance, 2.7, 1e-12);
    bringCubeNearer(view, 50);
    EXPECT_EQ(view.distance, kNearestCube);
    bringCubeNearer(view, -50);
    EXPECT_EQ(view.distance, kFarthestCube);
}

TEST(ColorCubeTest, SampleIsWeightedByPixelCount) {
    // Few pixels: every one, each color once with its count.
    Image small;
    small.width = 5;
    small.height = 1;
    small.pixels = {Pixel(0, 0, 9), Pixel(1, 0, 0), Pixel(0, 0, 9), Pixel(0, 0, 9), Pixel(1, 0, 0)};
    const std::vector<CubePoint> all = sampleCubeColors(small);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].color, Pixel(1, 0, 0));
    EXPECT_EQ(all[0].weight, 2u);
    EXPECT_EQ(all[1].weight, 3u);
    for (const CubePoint& point : all) EXPECT_EQ(small.pixels[point.pixel], point.color);

    // Many: a million pixels, nine in ten one color, the rest each a color of its own; a
    // sample of 10000 colors gives the common color nine in ten of the draws.
    Image large;
    large.width = 1000;
    large.height = 1000;
    large.pixels.resize(1000000, Pixel(50, 50, 50));
    for (size_t i = 0; i < large.pixels.size(); i += 10)
        large.pixels[i] = Pixel(static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i >> 16));
    const std::vector<CubePoint> points = sampleCubeColors(large, 10000);
    uint64_t draws = 0, common = 0;
    for (const CubePoint& point : points) {
        draws += point.weight;
        if (point.color == Pixel(50, 50, 50)) common = point.weight;
        EXPECT_EQ(large.pixels[point.pixel], point.color);
    }
    EXPECT_EQ(points.size(), 10000u);
    EXPECT_NEAR(static_cast<double>(common) / static_cast<double>(draws), 0.9, 0.005);
    // Where colors are few, the walk stops after ten pixels a point: here 100000 pixels, each
    // rare color drawn where it stands.
    Image few = large;
    for (size_t i = 0; i < few.pixels.size(); i += 10) few.pixels[i] = Pixel(0, 0, static_cast<uint8_t>(i % 7));
    uint64_t fewDraws = 0;
    for (const CubePoint& point : sampleCubeColors(few, 10000)) fewDraws += point.weight;
    EXPECT_EQ(fewDraws, 100000u);
    EXPECT_EQ(sampleCubeColors(large, 10000).size(), points.size()) << "the same sample every time";

    // A cluster is the points whose pixel the quantized picture draws in the color.
    Image quantized = small;
    quantized.pixels = {Pixel(7, 7, 7), Pixel(8, 8, 8), Pixel(7, 7, 7), Pixel(7, 7, 7), Pixel(8, 8, 8)};
    EXPECT_EQ(clusterOf(all, quantized, Pixel(8, 8, 8)), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(clusterOf(all, quantized, Pixel(7, 7, 7)), (std::vector<uint8_t>{0, 1}));
}

}  // namespace
