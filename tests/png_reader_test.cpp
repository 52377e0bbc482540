// The reader's own path (the IDAT inflated by libdeflate, rows unfiltered here) gives what
// libpng gives, for every kind of PNG, with alpha composited and with alpha kept: files
// written by libpng (its filters chosen row by row where the depth allows) and by this
// program's writer (filtered indices at every depth). Interlaced files are libpng's alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "image/formats/format_decoders.h"
#include "image/png_write/indexed_png.h"
#include "support/picture_writers.h"
#include "support/quantize_asked.h"

using namespace colorquant;

namespace {

struct PngKind {
    const char* name;
    int colorType;
    int bitDepth;
    bool transparency = false;  // tRNS: some palette alphas, or a transparent grey or RGB value
    bool interlaced = false;
};

const PngKind kKinds[] = {
    {"grey1", 0, 1},           {"grey2", 0, 2},
    {"grey4", 0, 4},           {"grey8", 0, 8},
    {"grey16", 0, 16},         {"grey8Transparent", 0, 8, true},
    {"grey16Transparent", 0, 16, true}, {"greyAlpha8", 4, 8},
    {"greyAlpha16", 4, 16},    {"rgb8", 2, 8},
    {"rgb16", 2, 16},          {"rgb8Transparent", 2, 8, true},
    {"rgb16Transparent", 2, 16, true}, {"rgba8", 6, 8},
    {"rgba16", 6, 16},         {"palette1", 3, 1},
    {"palette2", 3, 2},        {"palette4", 3, 4},
    {"palette8", 3, 8},        {"palette8Translucent", 3, 8, true},
    {"palette2Translucent", 3, 2, true}, {"rgba8Interlaced", 6, 8, false, true},
    {"palette4Interlaced", 3, 4, true, true}, {"grey16Interlaced", 0, 16, true, true},
};

int channelsOf(int colorType) { return colorType == 0 || colorType == 3 ? 1 : colorType == 4 ? 2 : colorType == 2 ? 3 : 4; }

// Gradients with noise on them, so that every filter wins on some rows.
PngLayout layoutOf(const PngKind& kind, int32_t width, int32_t height, unsigned seed) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.colorType = kind.colorType;
    layout.bitDepth = kind.bitDepth;
    layout.interlaced = kind.interlaced;
    const unsigned maxSample = (1u << kind.bitDepth) - 1;
    std::mt19937 random(seed);
    const int channels = channelsOf(kind.colorType);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const unsigned smooth = (static_cast<unsigned>(x * (c + 3) + y * 5) * (maxSample / 16 + 1)) % (maxSample + 1);
                const auto noisy = static_cast<unsigned>((smooth + random() % 3) % (maxSample + 1));
                layout.samples.push_back(static_cast<uint16_t>(y % 3 == 0 ? smooth : noisy));
            }
        }
    }
    if (kind.colorType == 3) {
        for (unsigned i = 0; i <= maxSample; ++i) {
            const auto alpha = static_cast<uint8_t>(kind.transparency && i % 3 != 2 ? i * 37 % 255 : 255);
            layout.palette.push_back({static_cast<uint8_t>(i * 53 + 9), static_cast<uint8_t>(i * 101), static_cast<uint8_t>(255 - i), alpha});
        }
    } else if (kind.transparency) {
        layout.transparentColor.assign(layout.samples.begin() + channels, layout.samples.begin() + 2 * channels);
    }
    return layout;
}

void expectSamePictures(const DecodedPicture& ours, const DecodedPicture& theirs, const std::string& what) {
    ASSERT_EQ(ours.width, theirs.width) << what;
    ASSERT_EQ(ours.height, theirs.height) << what;
    EXPECT_EQ(ours.paletted, theirs.paletted) << what;
    ASSERT_EQ(ours.pixels.size(), theirs.pixels.size()) << what;
    for (size_t i = 0; i < ours.pixels.size(); ++i) {
        const Pixel& a = ours.pixels[i];
        const Pixel& b = theirs.pixels[i];
        ASSERT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue) << what << ", pixel " << i;
    }
    EXPECT_EQ(ours.alpha, theirs.alpha) << what;
}

class PngKinds : public ::testing::TestWithParam<PngKind> {};

TEST_P(PngKinds, OwnPathGivesWhatLibpngGives) {
    const PngKind& kind = GetParam();
    for (const auto& [width, height] : {std::pair{37, 23}, std::pair{1, 5}, std::pair{300, 4}}) {
        const Bytes png = encodePng(layoutOf(kind, width, height, static_cast<unsigned>(width)));
        for (const bool keepAlpha : {false, true}) {
            DecodeLimits limits;
            limits.keepAlpha = keepAlpha;
            const std::string what = std::to_string(width) + " x " + std::to_string(height) + (keepAlpha ? ", alpha kept" : "");
            DecodedPicture ours, theirs, chosen;
            Failure failure;
            ASSERT_FALSE((failure = decodePngThroughLibpng(png, limits, theirs)).failed()) << what;
            ASSERT_EQ(decodePlainPng(png, limits, ours), !kind.interlaced) << what;
            if (!kind.interlaced) expectSamePictures(ours, theirs, what);
            ASSERT_FALSE((failure = decodePng(png, limits, chosen)).failed()) << what;
            expectSamePictures(chosen, theirs, what + ", the reader");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, PngKinds, ::testing::ValuesIn(kKinds), [](const auto& test) { return std::string(test.param.name); });

// This program's writer filters indices row by row at every depth, which libpng's writer does
// not below 8 bits.
TEST(PngReaderIndexed, FilteredIndicesAtEveryDepthReadAsLibpngReadsThem) {
    for (const size_t entries : {size_t{2}, size_t{4}, size_t{16}, size_t{200}}) {
        std::vector<PaletteEntry> palette;
        for (size_t i = 0; i < entries; ++i) {
            palette.push_back(PaletteEntry{static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 7 + 1), static_cast<uint8_t>(255 - i),
                                           static_cast<uint8_t>(i == 1 ? 90 : 255)});
        }
        const uint32_t width = 61, height = 40;
        std::vector<uint8_t> indices(size_t{width} * height);
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>((i % width / 7 + i / width / 5) % entries);
        std::vector<uint8_t> png;
        const Failure encoded = indexedPngBytes(IndexedRows{width, height, palette, indices}, filteredPngSettings(), png);
        ASSERT_FALSE(encoded.failed());
        for (const bool keepAlpha : {false, true}) {
            DecodeLimits limits;
            limits.keepAlpha = keepAlpha;
            DecodedPicture ours, theirs;
            Failure failure;
            ASSERT_FALSE((failure = decodePngThroughLibpng(png, limits, theirs)).failed());
            ASSERT_TRUE(decodePlainPng(png, limits, ours)) << entries << " entries";
            expectSamePictures(ours, theirs, std::to_string(entries) + " entries");
        }
    }
}

// A chunk whose type is not four letters: libpng refuses the file, and so must the own path,
// or a file would load whole from memory that its bounded reading from disk refuses (the
// fuzzer's find: an ancillary "t*NS").
TEST(PngReaderChunks, ATypeThatIsNotFourLettersIsLeftToLibpng) {
    std::vector<PaletteEntry> palette = {{0, 0, 0, 255}, {255, 0, 0, 128}, {0, 255, 0, 255}};
    std::vector<uint8_t> indices(6 * 5, 1);
    std::vector<uint8_t> png;
    const Failure encoded = indexedPngBytes(IndexedRows{6, 5, palette, indices}, filteredPngSettings(), png);
    ASSERT_FALSE(encoded.failed());
    DecodeLimits limits;
    DecodedPicture ours;
    ASSERT_TRUE(decodePlainPng(png, limits, ours));
    // An ancillary chunk of a bad name before the rows, its CRC right for what it holds.
    const std::vector<uint8_t> chunk = {0, 0, 0, 1, 't', '*', 'N', 'S', 7, 0, 0, 0, 0};
    std::vector<uint8_t> bad(png.begin(), png.begin() + 33);
    bad.insert(bad.end(), chunk.begin(), chunk.end());
    bad.insert(bad.end(), png.begin() + 33, png.end());
    EXPECT_FALSE(decodePlainPng(bad, limits, ours));
    DecodedPicture theirs;
    Failure failure;
    EXPECT_TRUE((failure = decodePngThroughLibpng(bad, limits, theirs)).failed());
}

// An icon of 16-bit alpha whose opaque cloth is edged with alphas of 65,280 to 65,535 (opaque to
// every reader that keeps the high byte, Pillow's and pngquant's among them) and whose ground has
// alphas below 256 (transparent to them): read and quantized, those pixels stay opaque and
// transparent, at every count, dithered or not. Rounded to the nearest 8-bit value, the edge
// read as 254 and went to partly transparent entries.
TEST(PngReaderAlpha, SixteenBitAlphaAtTheEndsStaysOpaqueAndTransparentThroughTheQuantizer) {
    PngLayout layout;
    layout.width = 40;
    layout.height = 32;
    layout.colorType = 6;
    layout.bitDepth = 16;
    std::vector<uint16_t> alpha16;
    for (int32_t y = 0; y < layout.height; ++y) {
        for (int32_t x = 0; x < layout.width; ++x) {
            const int32_t edge = std::min({x - 4, 35 - x, y - 4, 27 - y});
            const auto alpha = static_cast<uint16_t>(edge < 0   ? (x * 37 + y * 11) % 256
                                                     : edge == 0 ? 20000 + (x * 977 + y * 313) % 40000
                                                     : edge < 4  ? 0xFF00 + (x * 7 + y * 13) % 127
                                                                 : 0xFFFF);
            const uint16_t samples[] = {static_cast<uint16_t>(30000 + 700 * x), static_cast<uint16_t>(9000 + 1500 * y),
                                        static_cast<uint16_t>(60000 - 900 * x), alpha};
            layout.samples.insert(layout.samples.end(), std::begin(samples), std::end(samples));
            alpha16.push_back(alpha);
        }
    }
    DecodeLimits limits;
    limits.keepAlpha = true;
    DecodedPicture picture;
    ASSERT_FALSE(decodePng(encodePng(layout), limits, picture).failed());
    ASSERT_EQ(picture.alpha.size(), picture.pixels.size());
    std::vector<uint8_t> rgba;
    std::vector<uint16_t> alphaOfPixel(picture.pixels.size());
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const Pixel& p = picture.pixels[i];
        rgba.insert(rgba.end(), {p.red, p.green, p.blue, picture.alpha[i]});
        // pixels run bottom row first
        const size_t y = static_cast<size_t>(layout.height) - 1 - i / static_cast<size_t>(layout.width);
        alphaOfPixel[i] = alpha16[y * static_cast<size_t>(layout.width) + i % static_cast<size_t>(layout.width)];
    }
    for (const int colors : {16, 64, 256}) {
        for (const bool dither : {false, true}) {
            SCOPED_TRACE(std::to_string(colors) + (dither ? " colors, dithered" : " colors"));
            Result result;
            ASSERT_EQ(quantizeAsked(ImageRows::rgba(rgba.data(), layout.width, layout.height), colors, dither, 1.0f, result),
                      Error::none);
            size_t seeThrough = 0, visible = 0;
            for (size_t i = 0; i < alphaOfPixel.size(); ++i) {
                const uint8_t shown = result.palette[result.indices[i]].a;
                if (alphaOfPixel[i] >= 0xFF00 && shown != 255) ++seeThrough;
                if (alphaOfPixel[i] < 0x100 && shown != 0) ++visible;
            }
            EXPECT_EQ(seeThrough, 0u);
            EXPECT_EQ(visible, 0u);
        }
    }
}

}  // namespace
