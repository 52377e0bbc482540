// Every format read through its library decodes to the pixels its library's own reference
// decode gives (or, for lossless formats, to the pixels written), composited over white and
// upright.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/pixel_rules.h"
#include "support/format_fixtures.h"

using namespace colorquant;

namespace {

// ---- PNG: every color type and bit depth

struct PngCase {
    const char* name;
    // The number PNG itself uses: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with alpha.
    int colorType;
    int bitDepth;
    bool interlaced = false;
    bool transparentColor = false;  // a tRNS color for grey or RGB
};

// Depths 1, 2 and 4 appear with grey and palettes alone, and 16 not with palettes, as PNG allows
// no other pairs.
const PngCase kPngCases[] = {
    {"grey1", 0, 1},         {"grey2", 0, 2},           {"grey4", 0, 4},       {"grey8", 0, 8},
    {"grey16", 0, 16},       {"grey8Trns", 0, 8, false, true},                 {"greyAlpha8", 4, 8},
    {"greyAlpha16", 4, 16},  {"rgb8", 2, 8},            {"rgb16", 2, 16},      {"rgb16Trns", 2, 16, false, true},
    {"rgba8", 6, 8},         {"rgba16", 6, 16},         {"palette1", 3, 1},    {"palette2", 3, 2},
    {"palette4", 3, 4},      {"palette8", 3, 8},        {"rgb8Interlaced", 2, 8, true},
    {"palette4Interlaced", 3, 4, true},                 {"rgba16Interlaced", 6, 16, true},
};

// An 8-bit value from a sample of the given depth: 16 bits rounded, low depths scaled up.
int eightBit(unsigned sample, int bitDepth) {
    // Adding 65535, half the divisor, makes the division round to the nearest. The largest
    // numerator, 65535 * 511 = 33488385, fits 32 bits.
    if (bitDepth == 16) return static_cast<int>((sample * 255 * 2 + 65535) / (65535 * 2));
    // 255 is a multiple of 1, 3, 15 and 255, the largest samples of 1, 2, 4 and 8 bits, so this
    // division is exact: a 4-bit 9 gives 153.
    return static_cast<int>(sample * 255 / ((1u << bitDepth) - 1));
}

// The same of an alpha, but that a 16-bit one whose high byte is 255 (or 0) is opaque (or
// transparent), as to readers that keep the high byte alone.
int eightBitAlpha(unsigned sample, int bitDepth) {
    // Plain rounding would turn 0xFF00 into 254 and 0x00FF into 1, leaving a trace of transparency
    // or of color where the high byte says there is none.
    if (bitDepth == 16 && sample >= 0xFF00) return 255;
    if (bitDepth == 16 && sample < 0x100) return 0;
    return eightBit(sample, bitDepth);
}

class PngFiles : public FormatFiles, public ::testing::WithParamInterface<PngCase> {};

TEST_P(PngFiles, DecodeToTheWrittenColorsOverWhite) {
    const PngCase& c = GetParam();
    // Thirteen pixels do not fill whole bytes at low depths: at 1 bit a row is 13 bits in 2 bytes,
    // so a reader that mishandles the tail of a row is found out.
    PngLayout layout{.width = 13, .height = 7, .colorType = c.colorType, .bitDepth = c.bitDepth, .interlaced = c.interlaced};
    const int channels = c.colorType == 0 || c.colorType == 3 ? 1 : c.colorType == 4 ? 2 : c.colorType == 2 ? 3 : 4;
    const unsigned maxSample = (1u << c.bitDepth) - 1;
    if (c.colorType == 3) {
        // The palette has an entry for every sample value, so no index falls outside it. Every
        // third entry is opaque; the others get i * 41 cut to a byte, such as 41 for entry 1 and
        // 82 for entry 2.
        for (unsigned i = 0; i <= maxSample; ++i) {
            layout.palette.push_back({static_cast<uint8_t>(i * 53 + 9), static_cast<uint8_t>(i * 101), static_cast<uint8_t>(255 - i * 7),
                                    static_cast<uint8_t>(i % 3 == 0 ? 255 : i * 41)});
        }
    }
    for (int32_t y = 0; y < layout.height; ++y) {
        for (int32_t x = 0; x < layout.width; ++x) {
            for (int ch = 0; ch < channels; ++ch) {
                layout.samples.push_back(static_cast<uint16_t>(patternValue(x, y, ch, maxSample)));
            }
        }
    }
    if (c.transparentColor) {
        // The first pixel's color becomes transparent, wherever it appears.
        layout.transparentColor.assign(layout.samples.begin(), layout.samples.begin() + channels);
    }
    std::vector<Rgb> expected;
    for (size_t i = 0; i < layout.samples.size(); i += static_cast<size_t>(channels)) {
        const uint16_t* s = &layout.samples[i];
        if (c.colorType == 3) {
            expected.push_back(overWhite(layout.palette[s[0]]));
            continue;
        }
        const bool grey = channels <= 2;
        const int r = eightBit(s[0], c.bitDepth);
        const int g = grey ? r : eightBit(s[1], c.bitDepth);
        const int b = grey ? r : eightBit(s[2], c.bitDepth);
        int a = channels == 2 || channels == 4 ? eightBitAlpha(s[channels - 1], c.bitDepth) : 255;
        // The match is on the samples at their full depth. After reduction to 8 bits, 16-bit
        // colors that merely round alike would count as transparent too.
        if (c.transparentColor && std::equal(s, s + channels, layout.transparentColor.begin())) a = 0;
        expected.push_back({overWhite(r, a), overWhite(g, a), overWhite(b, a)});
    }
    expectPicture("picture.png", encodePng(layout), 13, 7, expected, c.colorType == 3);
}

INSTANTIATE_TEST_SUITE_P(ColorTypes, PngFiles, ::testing::ValuesIn(kPngCases),
                         caseName<PngCase>);

// The PNG and TIFF expectations rest on eightBit, so the helper gets a check of its own. 25828 /
// 257 is about 100.498 and 25829 / 257 about 100.502, on either side of the turn.
TEST(PngSamples, SixteenBitsRoundToTheNearestEightBitValue) {
    // 257 * v is exactly v; 128 above it is where rounding turns up.
    EXPECT_EQ(eightBit(0, 16), 0);
    EXPECT_EQ(eightBit(65535, 16), 255);
    EXPECT_EQ(eightBit(257 * 100 + 128, 16), 100);
    EXPECT_EQ(eightBit(257 * 100 + 129, 16), 101);
}

// ---- JPEG: what libjpeg's plain decode gives, with its default settings

struct JpegCase {
    const char* name;
    JpegColors colors;
    // How much finer the first component is sampled than the others: 2 by 2 is 4:2:0, 2 by 1 is
    // 4:2:2 and 1 by 1 is 4:4:4.
    int hSampling = 2;
    int vSampling = 2;
    bool progressive = false;
    bool arithmetic = false;
    // For four-ink files this also tells the test how to read them: with the marker the inks are
    // taken as inverted.
    bool adobeMarker = true;
};

const JpegCase kJpegCases[] = {
    {"baseline420", JpegColors::ycc},
    {"baseline422", JpegColors::ycc, 2, 1},
    {"baseline444", JpegColors::ycc, 1, 1},
    {"progressive420", JpegColors::ycc, 2, 2, true},
    {"progressive444", JpegColors::ycc, 1, 1, true},
    {"arithmetic420", JpegColors::ycc, 2, 2, false, true},
    {"grey", JpegColors::grey},
    {"greyProgressive", JpegColors::grey, 1, 1, true},
    {"rgb", JpegColors::rgb},
    {"adobeCmyk", JpegColors::cmyk},
    {"plainCmyk", JpegColors::cmyk, 1, 1, false, false, false},
    {"ycck", JpegColors::ycck},
};

// R = C * K / 255 on the values libjpeg hands back: inverted inks for Adobe files.
int light(int ink, int black, bool inverted) {
    // From here on 255 means no ink for either kind of file.
    if (!inverted) {
        ink = 255 - ink;
        black = 255 - black;
    }
    // Adding 127 rounds to the nearest. An inverted ink of 200 with a black of 128 gives (25600 +
    // 127) / 255 = 100, and plain values of 55 and 127 give the same.
    return (ink * black + 127) / 255;
}

class JpegFiles : public FormatFiles, public ::testing::WithParamInterface<JpegCase> {};

TEST_P(JpegFiles, DecodeAsLibjpegDoes) {
    const JpegCase& c = GetParam();
    // Neither 37 nor 29 is a multiple of 8, so the blocks at the right and bottom edges are partly
    // padding, which must be cut off again.
    JpegLayout layout{.width = 37, .height = 29, .colors = c.colors, .hSampling = c.hSampling, .vSampling = c.vSampling,
                  .progressive = c.progressive, .arithmetic = c.arithmetic, .adobeMarker = c.adobeMarker};
    const int components = c.colors == JpegColors::grey ? 1 : c.colors == JpegColors::ycc || c.colors == JpegColors::rgb ? 3 : 4;
    for (int32_t y = 0; y < layout.height; ++y) {
        for (int32_t x = 0; x < layout.width; ++x) {
            // Smooth, so that lossy coding keeps the picture recognisable, with some detail.
            for (int ch = 0; ch < components; ++ch) {
                layout.samples.push_back(static_cast<uint8_t>((x * 6 + y * 3 * ch + 40 * ch + static_cast<int>(patternValue(x, y, ch, 15))) % 256));
            }
        }
    }
    const Bytes jpeg = encodeJpeg(layout);
    int32_t width = 0, height = 0;
    int outComponents = 0;
    // The expectation comes from a decode of the same file and not from the samples, as lossy
    // coding has changed those by an amount the test cannot foresee.
    const std::vector<uint8_t> reference = referenceJpegDecode(jpeg, width, height, outComponents);
    std::vector<Rgb> expected;
    for (size_t i = 0; i < reference.size(); i += static_cast<size_t>(outComponents)) {
        const uint8_t* s = &reference[i];
        // Three components are taken as finished RGB. Any other count is read as four with black
        // last, where cyan, magenta and yellow give red, green and blue in turn.
        if (outComponents == 3) {
            expected.push_back({s[0], s[1], s[2]});
        } else {
            const bool inverted = c.adobeMarker;
            expected.push_back({light(s[0], s[3], inverted), light(s[1], s[3], inverted), light(s[2], s[3], inverted)});
        }
    }
    expectPicture("photo.jpg", jpeg, 37, 29, expected, false);
}

INSTANTIATE_TEST_SUITE_P(Variants, JpegFiles, ::testing::ValuesIn(kJpegCases),
                         caseName<JpegCase>);

// ---- Orientation, JPEG (EXIF) and TIFF (its tag): a picture stored turned is shown upright

enum Corner { topLeft, topRight, bottomLeft, bottomRight };

struct OrientationCase {
    uint16_t orientation;
    // Where the stored picture's top-left, top-right and bottom-left corners are shown.
    Corner storedTopLeft, storedTopRight, storedBottomLeft;
};

// Row 6, for example, says that the stored top-left corner is shown top right, the stored
// top-right one bottom right and the stored bottom-left one top left: a quarter turn clockwise.
// From 5 on, width and height change places.
const OrientationCase kOrientations[] = {
    {1, topLeft, topRight, bottomLeft},     {2, topRight, topLeft, bottomRight},  {3, bottomRight, bottomLeft, topRight},
    {4, bottomLeft, bottomRight, topLeft},  {5, topLeft, bottomLeft, topRight},   {6, topRight, bottomRight, topLeft},
    {7, bottomRight, topRight, bottomLeft}, {8, bottomLeft, topLeft, bottomRight},
};

// 64 x 32, a flat color in each quarter: red, green above; blue, black below.
std::vector<uint8_t> quarterSamples(int32_t width, int32_t height) {
    std::vector<uint8_t> samples;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            const Rgb c = bottom ? (right ? Rgb{0, 0, 0} : Rgb{0, 0, 255}) : (right ? Rgb{0, 255, 0} : Rgb{255, 0, 0});
            samples.insert(samples.end(), {static_cast<uint8_t>(c.red), static_cast<uint8_t>(c.green), static_cast<uint8_t>(c.blue)});
        }
    }
    return samples;
}

Rgb cornerColor(const Image& image, Corner corner) {
    const int32_t x = corner == topRight || corner == bottomRight ? image.width - 1 : 0;
    // Row 0 of an Image is its bottom row, so the top corners are at height - 1.
    const int32_t y = corner == topLeft || corner == topRight ? image.height - 1 : 0;
    const Pixel& p = image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
    return {p.red, p.green, p.blue};
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

void expectUpright(const Image& image, const OrientationCase& c, int tolerance) {
    const bool swapped = c.orientation >= 5;
    EXPECT_EQ(image.width, swapped ? 32 : 64);
    EXPECT_EQ(image.height, swapped ? 64 : 32);
    const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    // Three corners pin down which of the eight turns was made, as no two rows of kOrientations
    // agree in all three. The black corner follows from them.
    EXPECT_PRED3(near, cornerColor(image, c.storedTopLeft), red, tolerance);
    EXPECT_PRED3(near, cornerColor(image, c.storedTopRight), green, tolerance);
    EXPECT_PRED3(near, cornerColor(image, c.storedBottomLeft), blue, tolerance);
}

class Orientations : public FormatFiles, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(Orientations, JpegWithExifIsShownUpright) {
    const OrientationCase& c = GetParam();
    // The flat quarters and quality 95 keep the corners close to their colors, and the tolerance
    // of 12 takes up what the coding still changes. The second argument of exifWithOrientation is
    // false for odd orientations and true for even ones, so that both values get used.
    const JpegLayout layout{.width = 64, .height = 32, .quality = 95, .samples = quarterSamples(64, 32),
                        .app1 = exifWithOrientation(c.orientation, c.orientation % 2 == 0)};
    expectUpright(load("turned.jpg", encodeJpeg(layout)), c, 12);
}

TEST_P(Orientations, TiffWithItsTagIsShownUpright) {
    const OrientationCase& c = GetParam();
    const TiffLayout layout{.width = 64, .height = 32, .orientation = c.orientation, .samples = quarterSamples(64, 32)};
    expectUpright(load("turned.tif", encodeTiff(layout)), c, 0);
}

INSTANTIATE_TEST_SUITE_P(AllEight, Orientations, ::testing::ValuesIn(kOrientations),
                         [](const auto& testCase) { return "orientation" + std::to_string(testCase.param.orientation); });

// ---- WebP

std::vector<Rgba8> translucentPattern(int32_t width, int32_t height, int seed) {
    // A step of seed adds 70 to the colors, modulo 256, which tells the two frames of the
    // animation test apart.
    std::vector<Rgba8> pixels;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const auto v = [&](int ch) { return static_cast<uint8_t>((x * 8 + y * 5 * ch + seed * 70 + ch * 30) % 256); };
            // Opaque, transparent and partly transparent stripes.
            const int alpha = x % 3 == 0 ? 255 : x % 3 == 1 ? 0 : y * 9 % 256;
            pixels.push_back({v(0), v(1), v(2), static_cast<uint8_t>(alpha)});
        }
    }
    return pixels;
}

std::vector<Rgb> overWhite(const std::vector<Rgba8>& pixels) {
    std::vector<Rgb> colors;
    for (const Rgba8& p : pixels) colors.push_back(overWhite(p));
    return colors;
}

TEST_F(FormatFiles, WebpLossyAndLosslessWithAndWithoutAlphaDecodeAsLibwebpDoes) {
    const std::vector<Rgba8> source = translucentPattern(23, 17, 1);
    for (const bool lossless : {false, true}) {
        for (const bool alpha : {false, true}) {
            SCOPED_TRACE(std::string(lossless ? "lossless" : "lossy") + (alpha ? " with alpha" : ""));
            const Bytes webp = encodeWebp(23, 17, source, lossless, alpha);
            int32_t width = 0, height = 0;
            const std::vector<Rgba8> reference = referenceWebpDecode(webp, width, height);
            expectPicture("picture.webp", webp, 23, 17, overWhite(reference), false);
            if (lossless) {
                // The check against the reference would not notice a fault that the reference and
                // the loader share, so lossless files are compared with the source as well. A file
                // written without alpha is opaque, hence the 255.
                std::vector<Rgba8> written = source;
                if (!alpha) for (Rgba8& p : written) p.alpha = 255;
                // Both sides are composited first, as the color under a fully transparent pixel
                // makes no difference to the picture shown.
                EXPECT_EQ(overWhite(reference), overWhite(written));
            }
        }
    }
}

TEST_F(FormatFiles, AnimatedWebpShowsItsFirstFrameOverWhite) {
    const std::vector<Rgba8> first = translucentPattern(20, 12, 2);
    const std::vector<Rgba8> second = translucentPattern(20, 12, 3);
    expectPicture("animation.webp", encodeAnimatedWebp(20, 12, {first, second}), 20, 12, overWhite(first), false);
}

// ---- GIF

TEST_F(FormatFiles, GifShowsItsFirstFrameOnTheScreenWithTheTransparentIndexWhite) {
    GifLayout layout{.screenWidth = 12, .screenHeight = 11};
    for (int i = 0; i < 8; ++i) {
        layout.colors.push_back({static_cast<uint8_t>(i * 30), static_cast<uint8_t>(200 - i * 20), static_cast<uint8_t>(i * i * 3)});
    }
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        // The frame covers columns 2 to 10 and rows 1 to 10 of the 12 x 11 screen. Columns 0, 1
        // and 11 and row 0 stay uncovered and must come out white.
        GifFrame frame{.left = 2, .top = 1, .width = 9, .height = 10, .interlaced = interlaced, .transparentIndex = 5};
        for (int32_t y = 0; y < frame.height; ++y) {
            for (int32_t x = 0; x < frame.width; ++x) frame.indices.push_back(static_cast<uint8_t>(patternValue(x, y, 0, 7)));
        }
        // This frame would fill the whole screen with color 3 if it were drawn, so any trace of it
        // shows.
        GifFrame later{.width = 12, .height = 11, .indices = std::vector<uint8_t>(12 * 11, 3)};
        layout.frames = {frame, later};
        std::vector<Rgb> expected(12 * 11, Rgb{255, 255, 255});
        for (int32_t y = 0; y < frame.height; ++y) {
            for (int32_t x = 0; x < frame.width; ++x) {
                const uint8_t index = frame.indices[static_cast<size_t>(y * frame.width + x)];
                const auto& c = layout.colors[index];
                // Moves the pixel from the frame to the screen: the frame's first one lands at (0
                // + 1) * 12 + 0 + 2 = 14.
                expected[static_cast<size_t>((y + frame.top) * 12 + x + frame.left)] =
                    index == 5 ? Rgb{255, 255, 255} : Rgb{c[0], c[1], c[2]};
            }
        }
        expectPicture("picture.gif", encodeGif(layout), 12, 11, expected, true);
    }
}

// ---- TIFF

struct TiffCase {
    const char* name;
    // The TIFF tag's own values: 0 is grey with white at zero, 1 grey with black at zero, 2 RGB
    // and 3 palette.
    uint16_t photometric;
    uint16_t samples;
    uint16_t bits = 8;
    // Also the tag's values: 1 is none, 5 LZW, 8 Deflate and 32773 PackBits.
    uint16_t compression = 1;
    uint16_t predictor = 1;
    // -1 stands for no extra sample, 1 for an alpha already multiplied into the colors, 2 for a
    // straight alpha.
    int extraSample = -1;
    uint32_t rowsPerStrip = 0;
    // TIFF wants tile sides in multiples of 16. Tiles of 16 cover the 37 x 21 picture in 3 columns
    // and 2 rows, and those at the right and bottom reach beyond it.
    uint32_t tileSize = 0;
};

const TiffCase kTiffCases[] = {
    {"rgb", 2, 3},
    {"rgbLzw", 2, 3, 8, 5},
    {"rgbLzwPredictor", 2, 3, 8, 5, 2},
    {"rgbDeflate", 2, 3, 8, 8},
    {"rgbPackBits", 2, 3, 8, 32773},
    {"rgbStripsOfThreeRows", 2, 3, 8, 5, 1, -1, 3},
    {"rgbTiles", 2, 3, 8, 5, 1, -1, 0, 16},
    {"rgbaStraight", 2, 4, 8, 8, 1, 2},
    {"rgbaPremultiplied", 2, 4, 8, 1, 1, 1},
    {"rgb16", 2, 3, 16, 8},
    {"rgba16StraightTiles", 2, 4, 16, 1, 1, 2, 0, 16},
    {"greyBlackIsZero", 1, 1},
    {"greyWhiteIsZero", 0, 1, 8, 32773},
    {"greyBilevel", 1, 1, 1, 8},
    {"greyAlphaStraight", 1, 2, 8, 5, 1, 2},
    {"grey16", 1, 1, 16, 5},
    {"palette8", 3, 1, 8, 5},
    {"palette4", 3, 1, 4},
};

class TiffFiles : public FormatFiles, public ::testing::WithParamInterface<TiffCase> {};

TEST_P(TiffFiles, DecodeAsLibtiffDoesWithAlphaCompositedExactly) {
    const TiffCase& c = GetParam();
    TiffLayout layout{.width = 37, .height = 21, .photometric = c.photometric, .samplesPerPixel = c.samples,
                  .bitsPerSample = c.bits, .compression = c.compression, .predictor = c.predictor,
                  .extraSample = c.extraSample, .rowsPerStrip = c.rowsPerStrip, .tileSize = c.tileSize};
    const unsigned maxSample = c.bits == 16 ? 65535 : (1u << c.bits) - 1;
    // Each pixel's samples at the file's depth, and as 8 bits (16-bit ones rounded).
    std::vector<std::vector<unsigned>> samples8;
    for (uint32_t y = 0; y < layout.height; ++y) {
        // Rows start on a byte boundary, so the bits are rounded up: 37 samples of 4 bits are 148
        // bits in 19 bytes.
        std::vector<uint8_t> row((layout.width * c.samples * c.bits + 7) / 8, 0);
        for (uint32_t x = 0; x < layout.width; ++x) {
            std::vector<unsigned> v;
            for (int ch = 0; ch < c.samples; ++ch) {
                v.push_back(patternValue(static_cast<int32_t>(x), static_cast<int32_t>(y), ch, maxSample));
            }
            // Premultiplied colors never exceed their alpha.
            if (c.extraSample == 1) for (int ch = 0; ch < 3; ++ch) v[static_cast<size_t>(ch)] = v[static_cast<size_t>(ch)] * v[3] / maxSample;
            std::vector<unsigned> v8;
            for (int ch = 0; ch < c.samples; ++ch) {
                const unsigned value = v[static_cast<size_t>(ch)];
                v8.push_back(c.bits == 16 ? static_cast<unsigned>(eightBit(value, 16)) : value);
                const size_t index = size_t{x} * c.samples + static_cast<size_t>(ch);
                if (c.bits == 16) {
                    const auto native = static_cast<uint16_t>(value);
                    std::memcpy(&row[index * 2], &native, 2);
                } else {
                    const size_t bit = index * c.bits;
                    // Samples are packed from the high bits down. At 4 bits, sample 0 is shifted
                    // by 4 and sample 1 by 8 - 4 - 4 = 0 into the same byte. The OR keeps its
                    // neighbours and relies on the row starting as zeros.
                    row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | value << (8 - c.bits - bit % 8));
                }
            }
            samples8.push_back(v8);
        }
        layout.samples.insert(layout.samples.end(), row.begin(), row.end());
    }
    if (c.photometric == 3) {
        for (int plane = 0; plane < 3; ++plane) {
            for (unsigned i = 0; i <= maxSample; ++i) {
                // The map holds the reds of the whole palette, then the greens, then the blues, in
                // 16 bits. Multiplying by 257 puts the 8-bit value in both bytes: entry 1 of the
                // green plane is 127 * 257 = 32639.
                layout.colorMap.push_back(static_cast<uint16_t>(((i * 37 + 90 * static_cast<unsigned>(plane)) % 256) * 257));
            }
        }
    }
    const Bytes tiff = encodeTiff(layout);
    uint32_t width = 0, height = 0;
    const std::vector<Rgba8> reference = referenceTiffDecode(tiff, width, height);
    std::vector<Rgb> expected;
    for (size_t i = 0; i < reference.size(); ++i) {
        const Rgba8& p = reference[i];
        const std::vector<unsigned>& s = samples8[i];
        // The order of the branches matters: a 16-bit file with straight alpha must pass on to the
        // second. The first leaves alpha out, so a 16-bit premultiplied case, which the table does
        // not have, would need its own.
        if (c.bits == 16 && c.extraSample != 2) {
            // libtiff's RGBA reader truncates 16-bit grey (it rounds RGB): 16-bit samples are
            // rounded here, for every color kind, as PNG's are.
            expected.push_back(c.samples == 1 ? Rgb{int(s[0]), int(s[0]), int(s[0])} : Rgb{int(s[0]), int(s[1]), int(s[2])});
        } else if (c.extraSample == 2) {
            // libtiff premultiplies straight alpha with its own rounding: start from the samples.
            const auto straight = [&](size_t color) { return ::overWhite(static_cast<int>(s[color]), static_cast<int>(s.back())); };
            expected.push_back(c.samples == 2 ? Rgb{straight(0), straight(0), straight(0)} : Rgb{straight(0), straight(1), straight(2)});
        } else if (c.extraSample == 1) {
            // The colors already carry their alpha, so white adds just the uncovered share: a red
            // of 100 at alpha 128 gives 100 + 127 = 227. The minimum keeps rounding from passing
            // 255.
            expected.push_back({std::min(255, p.red + 255 - p.alpha), std::min(255, p.green + 255 - p.alpha),
                                std::min(255, p.blue + 255 - p.alpha)});
        } else {
            expected.push_back({p.red, p.green, p.blue});
        }
    }
    expectPicture("scan.tif", tiff, 37, 21, expected, c.photometric == 3);
}

INSTANTIATE_TEST_SUITE_P(Variants, TiffFiles, ::testing::ValuesIn(kTiffCases),
                         caseName<TiffCase>);

// ---- The other loaders' rules on pictures read through a library

TEST_F(FormatFiles, EveryLoaderAppliesItsRuleToPngAndJpegPictures) {
    PngLayout png{.width = 16, .height = 8, .colorType = 2};
    JpegLayout jpeg{.width = 16, .height = 8};
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                // Few colors, so that the adaptive loader keeps them exactly.
                png.samples.push_back(static_cast<uint16_t>(patternValue(x / 4, y / 4, ch, 3) * 80));
                jpeg.samples.push_back(static_cast<uint8_t>(patternValue(x, y, ch, 255)));
            }
        }
    }
    for (const auto& [name, bytes] : {std::pair{"rules.png", encodePng(png)}, std::pair{"rules.jpg", encodeJpeg(jpeg)}}) {
        SCOPED_TRACE(name);
        const std::string path = write(name, bytes);
        Image plain, reduced, reddened, adaptive;
        ASSERT_EQ(plain.loadTrueColor(path.c_str()), 0);
        ASSERT_EQ(reduced.loadReduced(path.c_str()), 0);
        ASSERT_EQ(reddened.loadReddened(path.c_str()), 0);
        ASSERT_EQ(adaptive.loadAdaptive(path.c_str(), 256), 0);
        std::vector<Pixel> expectReduced, expectReddened;
        // The rules are applied to what loadTrueColor gives and not to the samples written,
        // because coding has changed the JPEG's pixels. This ties the loaders to one another.
        for (const Pixel& p : plain.pixels) {
            expectReduced.push_back(reduceColor(p));
            expectReddened.push_back(reddenColor(p));
        }
        EXPECT_EQ(reduced.pixels, expectReduced);
        EXPECT_EQ(reddened.pixels, expectReddened);
        EXPECT_EQ(adaptive.pixels, plain.pixels);  // 128 pixels: never more colors than the palette holds
        Image palette;
        // An RGB PNG and a JPEG store no palette, so loadPalette must refuse both, though the
        // other loaders have just read the same files.
        EXPECT_EQ(palette.loadPalette(path.c_str()), -1);
        EXPECT_EQ(lastLoadFailure().kind, FailureKind::noPalette);
    }
}

}  // namespace
