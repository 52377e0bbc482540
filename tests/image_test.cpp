/*
 * Checks how a Pixel lies in memory, what a fresh Image holds, which positions setPixel accepts
 * and how reduceLevel rounds. The setPixel test fills a small picture with one color, marks a
 * single position and then compares the whole vector, so a stray write shows as well as a missing
 * one.
 */
#include <gtest/gtest.h>

#include "image/image.h"
#include "support/rgb.h"

using namespace colorquant;

namespace {

Image filled(int32_t width, int32_t height, Pixel color) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width * height), color);
    return image;
}

TEST(Pixel, ConstructorsTakeBlueGreenRedAndDefaultToBlack) {
    const Pixel black;
    const Pixel zero(0, 0, 0);
    const Pixel color(10, 20, 30);
    EXPECT_EQ(black, Pixel(0, 0, 0));
    EXPECT_EQ(zero.red + zero.green + zero.blue, 0);
    EXPECT_EQ(color.red, 30);
    EXPECT_EQ(color.green, 20);
    EXPECT_EQ(color.blue, 10);
    // Packed RGB, as glDrawPixels reads it.
    const Pixel pair[2] = {Pixel(3, 2, 1), Pixel(6, 5, 4)};
    const auto* bytes = reinterpret_cast<const uint8_t*>(pair);
    EXPECT_EQ(std::vector<int>(bytes, bytes + 6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(Image, StartsEmpty) {
    const Image image;
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_TRUE(image.pixels.empty());
}

TEST(Image, SetPixelStoresInsideAndIgnoresOutside) {
    const Pixel white(255, 255, 255);
    const Pixel mark(1, 2, 3);
    struct Case {
        int32_t x, y;
        int changedElement;  // -1: nothing changes
    };
    // Elements run row by row, y * 4 + x: (3, 2) is 2 * 4 + 3 = 11, the last one. Without a check
    // on x, (4, 0) would land on element 4, the start of the next row.
    const Case cases[] = {
        {4, 0, -1}, {-1, 0, -1}, {0, 3, -1}, {0, -1, -1}, {INT32_MIN, INT32_MAX, -1},
        {3, 2, 11}, {1, 2, 9},   {0, 0, 0},
    };
    for (const Case& c : cases) {
        Image image = filled(4, 3, white);
        image.setPixel(c.x, c.y, mark);
        for (int i = 0; i < 12; ++i) {
            const Pixel expected = i == c.changedElement ? mark : white;
            EXPECT_EQ(image.pixels[static_cast<size_t>(i)], expected)
                << "setPixel(" << c.x << ", " << c.y << ") element " << i;
        }
    }
}

TEST(Image, ReduceLevelKeepsFourLevels) {
    // Each two neighbouring cases are the ends of a band 64 wide: 64 and 127 both give 64.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},     {63, 0},    {64, 64},   {127, 64},
                                                 {128, 128}, {191, 128}, {192, 192}, {255, 192}};
    for (const auto& [value, reduced] : cases) EXPECT_EQ(Image::reduceLevel(value), reduced) << value;
}

}  // namespace
