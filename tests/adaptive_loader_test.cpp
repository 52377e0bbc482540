// Properties of loadAdaptive, on real files written to a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "image/bmp/bmp_encode.h"
#include "image/image.h"
#include "sample/sample_picture.h"
#include "support/painted_picture.h"
#include "support/rgb.h"
#include "support/temp_folder.h"

using namespace colorquant;

namespace {

std::tuple<int, int, int> key(Pixel p) { return {p.red, p.green, p.blue}; }

Image pictureOf(int32_t width, int32_t height, Pixel (*paint)(int32_t x, int32_t y)) {
    return paintPicture(width, height, paint);
}

// Every pixel a different-looking color: the hardest case for a palette.
Pixel noise(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return rgb(static_cast<int>(h & 0xFF), static_cast<int>((h >> 8) & 0xFF), static_cast<int>((h >> 16) & 0xFF));
}

size_t distinctColors(const Image& image) {
    std::set<std::tuple<int, int, int>> colors;
    for (const Pixel& p : image.pixels) colors.insert(key(p));
    return colors.size();
}

double psnr(const Image& reference, const Image& result) {
    double squared = 0;
    for (size_t i = 0; i < reference.pixels.size(); ++i) {
        const double dr = reference.pixels[i].red - result.pixels[i].red;
        const double dg = reference.pixels[i].green - result.pixels[i].green;
        const double db = reference.pixels[i].blue - result.pixels[i].blue;
        squared += dr * dr + dg * dg + db * db;
    }
    const double mse = squared / (3.0 * static_cast<double>(reference.pixels.size()));
    return 10 * std::log10(255.0 * 255.0 / mse);
}

class AdaptiveLoader : public ::testing::Test {
protected:
    std::string write(const Image& picture, const std::string& name = "picture.bmp") {
        const std::string path = folder_.file(name).string();
        EXPECT_TRUE(writeBmp24(path.c_str(), picture));
        return path;
    }

    // Loads with loadAdaptive, expecting success and the picture's size.
    Image adaptive(const Image& picture, int colorCount) {
        const std::string path = write(picture);
        Image loaded;
        EXPECT_EQ(loaded.loadAdaptive(path.c_str(), colorCount), 0);
        EXPECT_EQ(loaded.width, picture.width);
        EXPECT_EQ(loaded.height, picture.height);
        return loaded;
    }

    TempFolder folder_;
};

// 1024 colors in few histogram cells: counted one by one, and still too many.
Pixel closeGradient(int32_t x, int32_t y) { return rgb(x, y, (x + y) % 4); }
// 65536 colors in 4096 cells: counted one by one, then merged for the palette search.
Pixel wideGradient(int32_t x, int32_t y) { return rgb(x, y, (x ^ y) % 4); }

// Each kind of picture takes its own path through the palette stages: counted color by color
// or in cells, searched on all its cells or on merged ones.
struct PictureKind {
    const char* name;
    Image picture;
};

std::vector<PictureKind> pictureKinds() {
    return {{"few colors, close together", pictureOf(16, 64, closeGradient)},
            {"sample picture", paintSamplePicture()},
            {"many colors in few cells", pictureOf(256, 256, wideGradient)},
            {"noise in many cells", pictureOf(256, 128, noise)}};
}

TEST_F(AdaptiveLoader, NeverUsesMoreColorsThanAsked) {
    for (const PictureKind& kind : pictureKinds()) {
        for (const int colorCount : {1, 2, 3, 16, 64, 255, 256}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(colorCount) + " colors");
            EXPECT_LE(distinctColors(adaptive(kind.picture, colorCount)), static_cast<size_t>(colorCount));
        }
    }
}

TEST_F(AdaptiveLoader, DefaultsToSixtyFourColors) {
    const std::string path = write(paintSamplePicture());
    Image byDefault;
    Image asked;
    ASSERT_EQ(byDefault.loadAdaptive(path.c_str()), 0);
    ASSERT_EQ(asked.loadAdaptive(path.c_str(), 64), 0);
    EXPECT_TRUE(byDefault.pixels == asked.pixels);
    EXPECT_EQ(distinctColors(byDefault), 64u);
}

// Colors one step apart share a histogram cell, so only counting them one by one keeps them.
Pixel neighbouringColors(int32_t x, int32_t y) { return rgb(100 + x % 4, 50 + (x / 4) % 4, 7 + y % 4); }
Pixel twoHundredFiftySix(int32_t x, int32_t y) { return rgb(x * 16 + 3, y * 16 + 5, (x + y) % 2 == 0 ? 0 : 255); }
Pixel twoColors(int32_t x, int32_t) { return x % 3 == 0 ? rgb(255, 0, 128) : rgb(254, 0, 128); }

TEST_F(AdaptiveLoader, KeepsPicturesWithFewColorsExactly) {
    struct Case {
        const char* name;
        Image picture;
        int colorCount;
    };
    const Case cases[] = {
        {"64 colors in 64 colors", pictureOf(16, 8, neighbouringColors), 64},
        {"64 colors in 200 colors", pictureOf(16, 8, neighbouringColors), 200},
        {"256 colors in 256 colors", pictureOf(16, 16, twoHundredFiftySix), 256},
        {"2 close colors in 2 colors", pictureOf(7, 3, twoColors), 2},
        {"1x1 in 1 color", pictureOf(1, 1, noise), 1},
        {"1x1 in 256 colors", pictureOf(1, 1, noise), 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(adaptive(c.picture, c.colorCount).pixels == c.picture.pixels);
    }
}

TEST_F(AdaptiveLoader, OneColorIsTheMeanColorDarkTonesWeighingMore) {
    // Three pixels of (255, 2, 101), L* 54, and one black: means 191.25, 1.5, 75.75 would
    // round to 191, 2, 76, but near black each pixel counts twice: 765 / 5 = 153, 6 / 5 = 1.2,
    // 303 / 5 = 60.6.
    Image picture = pictureOf(2, 2, [](int32_t, int32_t) { return rgb(255, 2, 101); });
    picture.setPixel(1, 1, rgb(0, 0, 0));
    const Image loaded = adaptive(picture, 1);
    for (const Pixel& p : loaded.pixels) EXPECT_EQ(p, rgb(153, 1, 61));

    // Tones above L* 30 count alike: the plain mean.
    Image sample = paintSamplePicture();
    for (Pixel& p : sample.pixels) p = rgb(128 + p.red / 2, 128 + p.green / 2, 128 + p.blue / 2);
    uint64_t sum[3] = {0, 0, 0};
    for (const Pixel& p : sample.pixels) {
        sum[0] += p.red;
        sum[1] += p.green;
        sum[2] += p.blue;
    }
    const uint64_t n = sample.pixels.size();
    auto mean = [&](size_t c) { return static_cast<int>((2 * sum[c] + n) / (2 * n)); };
    const Pixel expected = rgb(mean(0), mean(1), mean(2));
    const Image flat = adaptive(sample, 1);
    EXPECT_EQ(distinctColors(flat), 1u);
    EXPECT_EQ(flat.pixels[0], expected);
}

TEST_F(AdaptiveLoader, MapsEveryPixelToItsNearestColor) {
    // The palette's colors are those the result uses; none of them may lie nearer to a pixel
    // than the one it was given.
    for (const PictureKind& kind : pictureKinds()) {
        SCOPED_TRACE(kind.name);
        const Image& picture = kind.picture;
        const Image loaded = adaptive(picture, 64);
        std::set<std::tuple<int, int, int>> palette;
        for (const Pixel& p : loaded.pixels) palette.insert(key(p));
        size_t wrong = 0;
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            const Pixel source = picture.pixels[i];
            auto distance = [&](int r, int g, int b) { return perceivedDistance(r, g, b, source); };
            int nearest = INT_MAX;
            for (const auto& [r, g, b] : palette) nearest = std::min(nearest, distance(r, g, b));
            const Pixel given = loaded.pixels[i];
            if (distance(given.red, given.green, given.blue) != nearest) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(AdaptiveLoader, IsFarCloserThanTheFixedGrid) {
    // The fixed grid of 64 colors reaches about 17 dB on the sample picture, a palette chosen
    // for it well above 35.
    const Image sample = paintSamplePicture();
    const std::string path = write(sample);
    Image reduced;
    ASSERT_EQ(reduced.loadReduced(path.c_str()), 0);
    EXPECT_GT(psnr(sample, adaptive(sample, 64)), 37.0);
    EXPECT_GT(psnr(sample, adaptive(sample, 16)), psnr(sample, reduced) + 10);
}

TEST_F(AdaptiveLoader, GivesTheSamePictureEveryTime) {
    const std::string path = write(pictureOf(311, 203, noise));
    Image first;
    ASSERT_EQ(first.loadAdaptive(path.c_str(), 64), 0);
    for (int run = 0; run < 3; ++run) {
        Image again;
        ASSERT_EQ(again.loadAdaptive(path.c_str(), 64), 0);
        EXPECT_TRUE(again.pixels == first.pixels);
    }
}

TEST_F(AdaptiveLoader, FailsWithoutChangingTheImage) {
    const std::string good = write(paintSamplePicture(), "good.bmp");
    const std::vector<uint8_t> bytes = encodeBmp24(pictureOf(5, 4, noise));
    const std::string cut = folder_.file("cut.bmp").string();
    const std::vector<uint8_t> firstHalf(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    ASSERT_TRUE(writeFileBytes(cut, firstHalf));
    struct Case {
        const char* name;
        std::string file;
        int colorCount;
    };
    const Case cases[] = {
        {"no colors", good, 0},         {"negative count", good, -1},      {"more than 256", good, 257},
        {"smallest int", good, INT_MIN}, {"largest int", good, INT_MAX},   {"missing file", folder_.file("none.bmp").string(), 64},
        {"cut-off file", cut, 64},
    };
    const Image before = pictureOf(3, 2, noise);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = before;
        EXPECT_EQ(image.loadAdaptive(c.file.c_str(), c.colorCount), -1);
        EXPECT_EQ(image.width, before.width);
        EXPECT_EQ(image.height, before.height);
        EXPECT_TRUE(image.pixels == before.pixels);
    }
}

}  // namespace
