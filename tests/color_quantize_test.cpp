// The quantizer's entry point as a whole: the pixel limit its tallies rely on, and results that
// do not depend on how many threads do the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/bmp/bmp_encode.h"
#include "image/image.h"
#include "image/quantize/color_quantize.h"
#include "image/quantize/parallel_ranges.h"
#include "support/bmp_bytes.h"

namespace {

Pixel rgb(uint32_t red, uint32_t green, uint32_t blue) {
    return Pixel(static_cast<uint8_t>(blue), static_cast<uint8_t>(green), static_cast<uint8_t>(red));
}

TEST(QuantizeColors, RefusesMorePixelsThanItsTalliesHold) {
    // One color, so a picture at the limit comes back at once, and unchanged.
    const Pixel color = rgb(12, 34, 56);
    std::vector<Pixel> pixels(static_cast<size_t>(kMaxPixelCount) + 1, color);
    pixels.back() = rgb(200, 0, 0);
    EXPECT_FALSE(quantizeColors(pixels, 1));
    EXPECT_EQ(pixels.back(), rgb(200, 0, 0));
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end() - 1, [&](Pixel p) { return p == color; }));
    pixels.pop_back();
    EXPECT_TRUE(quantizeColors(pixels, 1));
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [&](Pixel p) { return p == color; }));
}

// Smooth gradients with a little texture: few coarse cells per region, many colors, the kind
// of picture whose colors are counted one by one.
Pixel smooth(int32_t x, int32_t y) {
    const uint32_t ripple = (static_cast<uint32_t>(x * 7 + y * 13) % 5);
    return rgb(static_cast<uint32_t>(x / 6) % 256, static_cast<uint32_t>(y / 5) % 256, (static_cast<uint32_t>(x + y) / 11 + ripple) % 256);
}

// Every pixel unrelated to its neighbours: every coarse cell occupied.
Pixel scattered(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return rgb(h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF);
}

Image paint(int32_t width, int32_t height, Pixel (*color)(int32_t, int32_t)) {
    Image picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) picture.setPixel(x, y, color(x, y));
    }
    return picture;
}

TEST(QuantizeColors, GivesTheSamePixelsWithAnyNumberOfThreads) {
    // Large enough that counting, k-means rounds and mapping all split their work.
    TempFolder folder;
    struct Case {
        const char* name;
        Image picture;
        int colorCount;
    };
    const Case cases[] = {
        {"colors counted one by one", paint(1500, 1000, smooth), 64},
        {"every coarse cell", paint(1200, 1000, scattered), 256},
        {"few colors wanted", paint(1500, 1000, smooth), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("picture.bmp").string();
        ASSERT_TRUE(writeBmp24(path.c_str(), c.picture));
        std::vector<Pixel> first;
        const size_t threadCounts[] = {1, 2, 3, 15};
        for (const size_t threads : threadCounts) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            setWorkerThreads(threads);
            Image loaded;
            ASSERT_EQ(loaded.loadAdaptive(path.c_str(), c.colorCount), 0);
            if (first.empty()) first = loaded.pixels;
            EXPECT_TRUE(loaded.pixels == first);
        }
    }
    setWorkerThreads(0);
}

}  // namespace
