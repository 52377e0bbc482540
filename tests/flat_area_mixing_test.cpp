// Slowly varying areas drawn with error diffusion on the palette chosen for it: every band of
// a sky keeps its tone on the mean, its lightest and darkest ones too, which needs palette
// colors beyond both of its ends. (On the plain mapping's palette the worst band is 1.6 to 3.7
// off on these skies.)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/quantize/color_quantize.h"
#include "image/quantize/error_diffusion.h"
#include "support/painted_picture.h"

using namespace colorquant;

namespace {

constexpr int32_t kWidth = 256;
constexpr int32_t kSkyRows = 96;
constexpr int32_t kGroundRows = 48;
constexpr int32_t kBand = 8;

struct Sky {
    std::string name;
    std::array<int, 3> top;
    std::array<int, 3> bottom;
    int colors;
    bool withGround;  // a busy ground below that takes most of the palette
};

uint8_t byteOf(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The sky's rows run from bottom (row kGroundRows) to top; the ground is 8 x 8 patches of
// colors from a fixed sequence, far from the sky's.
Image paintedSky(const Sky& sky) {
    const int32_t groundRows = sky.withGround ? kGroundRows : 0;
    uint32_t seed = 25;
    std::vector<Pixel> patches;
    for (int i = 0; i < 32 * 6; ++i) {
        auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<uint8_t>((seed >> 16) & 0xff);
        };
        patches.push_back(Pixel(next(), next(), next()));
    }
    return paintPicture(kWidth, groundRows + kSkyRows, [&](int32_t x, int32_t y) {
        if (y < groundRows) return patches[static_cast<size_t>((y / 8) * 32 + x / 8)];
        const double t = static_cast<double>(y - groundRows) / (kSkyRows - 1);
        auto channel = [&](size_t c) { return byteOf(sky.bottom[c] + (sky.top[c] - sky.bottom[c]) * t); };
        return Pixel(channel(2), channel(1), channel(0));
    });
}

// The largest difference, on any channel, between the mean of a band of kBand sky rows before
// and after: a band one can see is a run of rows drawn off their tone.
double worstBandMean(const Image& picture, const std::vector<Pixel>& palette, const std::vector<uint8_t>& indices,
                     int32_t groundRows) {
    double worst = 0;
    const auto width = static_cast<size_t>(picture.width);
    for (int32_t band = groundRows; band + kBand <= picture.height; band += kBand) {
        std::array<double, 3> before{}, after{};
        for (size_t i = static_cast<size_t>(band) * width; i < static_cast<size_t>(band + kBand) * width; ++i) {
            const Pixel p = picture.pixels[i];
            const Pixel q = palette[indices[i]];
            before[0] += p.red, before[1] += p.green, before[2] += p.blue;
            after[0] += q.red, after[1] += q.green, after[2] += q.blue;
        }
        for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(before[c] - after[c]) / (kBand * picture.width));
    }
    return worst;
}

TEST(FlatAreaMixing, EveryRowOfASkyKeepsItsToneOnTheMean) {
    const std::vector<Sky> skies = {
        {"grey", {150, 154, 160}, {196, 198, 200}, 4, false},
        {"blue", {118, 160, 214}, {176, 204, 232}, 6, false},
        {"dusk", {92, 70, 110}, {236, 150, 84}, 8, false},
        {"grey over ground", {150, 154, 160}, {196, 198, 200}, 64, true},
        {"blue over ground", {118, 160, 214}, {176, 204, 232}, 64, true},
        {"dusk over ground", {92, 70, 110}, {236, 150, 84}, 128, true},
    };
    for (const Sky& sky : skies) {
        const Image picture = paintedSky(sky);
        std::vector<Pixel> palette;
        ASSERT_FALSE(choosePalette(picture.pixels, sky.colors, palette, PaletteUse::diffused).failed());
        std::vector<uint8_t> indices;
        IndicesInto sink(indices);
        diffuseErrors(picture.pixels, picture.width, picture.height, palette, 1.0f, sink);
        EXPECT_LE(worstBandMean(picture, palette, indices, sky.withGround ? kGroundRows : 0), 2.0) << sky.name;
    }
}

}  // namespace
