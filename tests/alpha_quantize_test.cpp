// The quantizer for pictures with alpha keeps each kind of pixel to its own entries, with and
// without error diffusion, and stays close to the picture over any background.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "image/quantize/alpha_quantize.h"
#include "image/quantize/color_quantize.h"
#include "image/quantize/parallel_ranges.h"
#include "image/quantize/nearest_seen.h"
#include "support/quantize_asked.h"

using namespace colorquant;

namespace {

// A painted picture that owns its bytes. Both kinds of rows are made from a pointer into them, so
// the picture has to outlive the rows, and its bytes must not be added to while rows are in use.
struct RgbaPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;  // top row first, four a pixel

    ImageRows rows() const {
        return ImageRows::rgba(bytes.data(), width, height);
    }
    // The same rows as the quantizer for alpha itself takes them.
    RgbaRows stageRows() const { return RgbaRows(bytes.data(), static_cast<ptrdiff_t>(width) * 4, width, height); }
    // Counts pixels, not bytes, in row order: pixel (x, y) is i = y * width + x, the same order as
    // the result's indices. The four bytes are red, green, blue and alpha, the color not
    // multiplied by alpha.
    const uint8_t* at(size_t i) const { return &bytes[i * 4]; }
    size_t count() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

// A small generator of the same numbers everywhere.
uint32_t mixed(uint32_t x) {
    // Shifts folded in by exclusive or and products with odd numbers can each be undone, so
    // different inputs give different outputs. Overflow wraps, as the type is unsigned, and 0
    // stays 0.
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    return x ^ (x >> 16);
}

// Calls color(x, y) once a pixel, along each row from the top, which is the order at() and rows()
// count on. The callable gives red, green, blue and alpha.
template <typename Color>
RgbaPicture paint(int32_t width, int32_t height, Color color) {
    RgbaPicture picture{width, height, {}};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const std::array<uint8_t, 4> c = color(x, y);
            picture.bytes.insert(picture.bytes.end(), c.begin(), c.end());
        }
    }
    return picture;
}

// A disc of shaded color, its edge covered in part (16 samples a pixel), on nothing.
RgbaPicture antiAliasedDisc() {
    return paint(48, 48, [](int32_t x, int32_t y) {
        int covered = 0;
        for (int s = 0; s < 16; ++s) {
            // Sample s lies in column s % 4 and row s / 4 of a 4 by 4 grid inside the pixel, at
            // offsets 0.125, 0.375, 0.625 and 0.875; s = 5 is at (x + 0.375, y + 0.375). The
            // disc's center is (24, 24).
            const double dx = x + (s % 4 + 0.5) / 4 - 24, dy = y + (s / 4 + 0.5) / 4 - 24;
            covered += dx * dx + dy * dy <= 18.0 * 18 ? 1 : 0;
        }
        // Alpha follows the samples covered: none gives 0, 8 of 16 give 127, all give 255, so the
        // disc has all three kinds of pixel. The colors stay within a byte, red reaching 60 + 47 *
        // 4 = 248.
        return std::array<uint8_t, 4>{static_cast<uint8_t>(60 + x * 4), static_cast<uint8_t>(200 - y * 3),
                                      static_cast<uint8_t>(90 + (x ^ y) % 50), static_cast<uint8_t>(covered * 255 / 16)};
    });
}

// Nothing is visible, yet the hidden colors differ from pixel to pixel. They must all fall
// together into one entry, and since nothing shows over any background the error has to be exactly
// 0.
RgbaPicture allTransparent() {
    return paint(16, 16, [](int32_t x, int32_t y) {
        const uint32_t r = mixed(static_cast<uint32_t>(x * 131 + y));
        return std::array<uint8_t, 4>{static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16), 0};
    });
}

// Colors across, coverage from almost nothing at the top to almost whole at the bottom.
RgbaPicture halfTransparentGradients() {
    return paint(64, 32, [](int32_t x, int32_t y) {
        // Alpha runs from 1 in the top row to 1 + 31 * 8 = 249 in the bottom one, so no pixel is
        // transparent or opaque and the whole palette serves the partly transparent kind.
        return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(255 - x * 3), static_cast<uint8_t>(128 + y),
                                      static_cast<uint8_t>(1 + y * 8)};
    });
}

// Opaque noise with holes, nothing in between.
RgbaPicture spriteWithHoles() {
    return paint(32, 32, [](int32_t x, int32_t y) {
        const uint32_t r = mixed(static_cast<uint32_t>(x * 977 + y * 13));
        // Blocks of 4 by 4 pixels, the holes lying along diagonals: 21 of the 64 blocks.
        const bool hole = (x / 4 + y / 4) % 3 == 0;
        return std::array<uint8_t, 4>{static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16),
                                      static_cast<uint8_t>(hole ? 0 : 255)};
    });
}

// Every kind mixed at random, colors at random.
RgbaPicture noiseOfAllKinds() {
    return paint(40, 40, [](int32_t x, int32_t y) {
        const uint32_t r = mixed(static_cast<uint32_t>(x * 7919 + y * 104729));
        // The kind comes from the top byte because the lower three are the color; otherwise the
        // kind would go with one of the channels.
        const uint32_t kind = (r >> 24) % 3;
        // The remainder is 0 to 253, so the partly transparent kind gets 1 to 254 and never turns
        // into one of the other two.
        const auto alpha = static_cast<uint8_t>(kind == 0 ? 0 : kind == 1 ? 255 : 1 + mixed(r) % 254);
        return std::array<uint8_t, 4>{static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16), alpha};
    });
}

// A channel composited over a background of the given value.
double over(double value, double alpha, double background) { return value * alpha / 255 + background * (1 - alpha / 255); }

// The mean squared error of the result against the picture, both composited over the
// background.
double mseOver(const RgbaPicture& picture, const Result& result, double background) {
    // Comparing after compositing weighs an error by how much it shows: at alpha 0 both sides are
    // the bare background, whatever color is hidden, and a wrong alpha counts even where the color
    // is right.
    double total = 0;
    for (size_t i = 0; i < picture.count(); ++i) {
        const uint8_t* p = picture.at(i);
        const Rgba& e = result.palette[result.indices[i]];
        const uint8_t drawn[3] = {e.r, e.g, e.b};
        for (int c = 0; c < 3; ++c) {
            const double d = over(p[c], p[3], background) - over(drawn[c], e.a, background);
            total += d * d;
        }
    }
    // A mean over channels, not pixels, hence the 3. The picture must have at least one pixel.
    return total / (3.0 * static_cast<double>(picture.count()));
}

// No error gives infinity, which is what lets a case ask for INFINITY and so for an exact result.
// Otherwise decibels against a full scale of 255: an error of 65.025 gives 10 * log10(1000) = 30.
double psnrOver(const RgbaPicture& picture, const Result& result, double background) {
    const double mse = mseOver(picture, result, background);
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255 / mse);
}

// The picture is held as a function, so that it is painted when its test runs and not while the
// table is set up.
struct RuleCase {
    const char* name;
    RgbaPicture (*picture)();
    // The least PSNR over black and over white, at 16 and at 256 colors.
    double least16;
    double least256;
};

// The floors are in decibels and differ with how hard the picture is: noise of all kinds may fall
// to 17 at 16 colors, while the picture with nothing visible has to be exact.
const RuleCase kRuleCases[] = {
    {"antiAliasedDisc", antiAliasedDisc, 28, 41},
    {"allTransparent", allTransparent, INFINITY, INFINITY},
    {"halfTransparentGradients", halfTransparentGradients, 24, 36},
    {"spriteWithHoles", spriteWithHoles, 19, 30},
    {"noiseOfAllKinds", noiseOfAllKinds, 17, 26},
};

class AlphaRules : public ::testing::TestWithParam<RuleCase> {};

// Runs each picture through every count, with and without diffusion. Sizes are asserted first, as
// the loops below index by them; a failed assertion ends the test before anything is read out of
// range.
TEST_P(AlphaRules, KeepEachKindToItsEntriesAndStayCloseOverBlackAndWhite) {
    const RgbaPicture picture = GetParam().picture();
    // With 2 colors the disc has more kinds than entries: its transparent and its opaque pixels
    // claim one each, so the partly transentry pixels must make do with those two.
    for (const int colors : {2, 3, 16, 256}) {
        for (const bool dither : {false, true}) {
            SCOPED_TRACE(std::to_string(colors) + (dither ? " colors, dithered" : " colors"));
            Result result;
            ASSERT_EQ(quantizeAsked(picture.rows(), colors, dither, 1.0f, result), Error::none);
            ASSERT_GE(result.palette.size(), 1u);
            ASSERT_LE(result.palette.size(), static_cast<size_t>(colors));
            ASSERT_EQ(result.indices.size(), picture.count());
            EXPECT_EQ(result.width, picture.width);
            EXPECT_EQ(result.height, picture.height);
            // Kept beside the count of invisible entries: that one looks at the palette, this one
            // at the indices the transparent pixels were really given.
            std::set<uint8_t> transparentIndices;
            size_t invisibleEntries = 0;
            for (const Rgba& e : result.palette) invisibleEntries += e.a == 0 ? 1 : 0;
            // An entry of alpha 0 looks the same whatever its color, so a second one would waste a
            // place in the palette.
            EXPECT_LE(invisibleEntries, 1u);
            for (size_t i = 0; i < picture.count(); ++i) {
                ASSERT_LT(result.indices[i], result.palette.size());
                const Rgba& e = result.palette[result.indices[i]];
                const uint8_t alpha = picture.at(i)[3];
                if (alpha == 0) {
                    transparentIndices.insert(result.indices[i]);
                    ASSERT_EQ(e, (Rgba{0, 0, 0, 0})) << "transparent pixel " << i;
                }
                if (alpha == 255) {
                    ASSERT_EQ(e.a, 255) << "opaque pixel " << i;
                }
            }
            EXPECT_LE(transparentIndices.size(), 1u);
            // The figures are those of the picture over black and over white.
            const double mse = (mseOver(picture, result, 0) + mseOver(picture, result, 255)) / 2;
            // The allowance is relative for large errors and absolute near 0: an error of 99 may
            // be off by 0.01, one of 0 by 0.0001.
            EXPECT_NEAR(result.meanSquaredError, mse, 1e-4 * (1 + mse));
            if (colors == 16 || colors == 256) {
                const double least = colors == 16 ? GetParam().least16 : GetParam().least256;
                // Black and white are held to the floor one by one, since an average could hide a
                // fault that shows over only one of them: a dark color with the wrong alpha hardly
                // shows over black.
                EXPECT_GE(psnrOver(picture, result, 0), least);
                EXPECT_GE(psnrOver(picture, result, 255), least);
            }
        }
    }
}

// GoogleTest builds the test names from these, so a case's name must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pictures, AlphaRules, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& param) { return std::string(param.param.name); });

// With alpha 255 throughout the pixels are the opaque picture's, mapped to the palette the
// opaque quantizer chooses, index for index.
TEST(AlphaQuantize, AnOpaquePictureGetsTheOpaquePaletteAndMapping) {
    const RgbaPicture picture = paint(300, 200, [](int32_t x, int32_t y) {
        const uint32_t r = mixed(static_cast<uint32_t>(x / 3 * 31 + y / 5));
        return std::array<uint8_t, 4>{static_cast<uint8_t>(x), static_cast<uint8_t>(r % 64 + static_cast<uint32_t>(y)), static_cast<uint8_t>(r >> 8), 255};
    });
    std::vector<Pixel> pixels;
    // Pixel takes blue, green, red, the reverse of the picture's bytes, so the channels are handed
    // over last to first.
    for (size_t i = 0; i < picture.count(); ++i) pixels.push_back(Pixel(picture.at(i)[2], picture.at(i)[1], picture.at(i)[0]));
    for (const int colors : {1, 7, 64, 256}) {
        SCOPED_TRACE(colors);
        // quantizeColors overwrites the pixels with their palette colors, so each count starts
        // from a fresh copy.
        std::vector<Pixel> mapped = pixels;
        std::vector<Pixel> palette;
        ASSERT_FALSE(quantizeColors(mapped, colors, palette).failed());
        IndexedRgba result;
        ASSERT_FALSE(quantizeWithAlpha(picture.stageRows(), Quantizing{colors, false, 1.0f}, result).failed());
        ASSERT_EQ(result.palette.size(), palette.size());
        for (size_t i = 0; i < palette.size(); ++i) {
            // Compared place by place: the palette's order has to match too, not just its set of
            // colors.
            EXPECT_EQ(result.palette[i], (RgbaEntry{palette[i].red, palette[i].green, palette[i].blue, 255}));
        }
        for (size_t i = 0; i < pixels.size(); ++i) {
            const RgbaEntry& e = result.palette[result.indices[i]];
            // The opaque quantizer gives back colors and not indices, so the index is looked up
            // and the colors are compared.
            ASSERT_EQ(Pixel(e.b, e.g, e.r), mapped[i]) << i;
        }
    }
}

// No more colors than asked (the transparent ones counting as one): every pixel exactly.
TEST(AlphaQuantize, APictureOfFewColorsComesBackExactly) {
    // Seven entries but six colors to the eye, as the first two are both transparent. Asking for 6
    // below therefore leaves no entry to spare, and fails if (9, 9, 9, 0) is counted on its own.
    const std::vector<std::array<uint8_t, 4>> colors = {
        {0, 0, 0, 0}, {9, 9, 9, 0}, {200, 10, 10, 255}, {10, 200, 10, 255}, {10, 10, 200, 128}, {250, 250, 0, 3}, {1, 2, 3, 254}};
    const RgbaPicture picture = paint(21, 13, [&](int32_t x, int32_t y) { return colors[mixed(static_cast<uint32_t>(x * 21 + y)) % colors.size()]; });
    for (const bool dither : {false, true}) {
        Result result;
        ASSERT_EQ(quantizeAsked(picture.rows(), 6, dither, 1.0f, result), Error::none);
        EXPECT_EQ(result.palette.size(), 6u);
        for (size_t i = 0; i < picture.count(); ++i) {
            const uint8_t* p = picture.at(i);
            const Rgba expected = p[3] == 0 ? Rgba{0, 0, 0, 0} : Rgba{p[0], p[1], p[2], p[3]};
            ASSERT_EQ(result.palette[result.indices[i]], expected) << i;
        }
        EXPECT_EQ(result.meanSquaredError, 0);
        EXPECT_TRUE(std::isinf(result.psnr));
    }
}

// Rows given bottom first, with a stride wider than the pixels, read as the same picture.
TEST(AlphaQuantize, ReadsEitherRowOrderAndAnyStride) {
    const RgbaPicture picture = antiAliasedDisc();
    const size_t stride = static_cast<size_t>(picture.width) * 4 + 12;
    // The 12 bytes after each row keep the value 0xEE, so a reader that took them for pixels would
    // bring in a color the disc lacks and the results would differ.
    std::vector<uint8_t> flipped(stride * static_cast<size_t>(picture.height), 0xEE);
    for (int32_t y = 0; y < picture.height; ++y) {
        // Row y goes to row height - 1 - y: the top row, 0, lands in row 47, the last in memory.
        std::copy_n(picture.bytes.begin() + static_cast<ptrdiff_t>(y) * picture.width * 4, picture.width * 4,
                    flipped.begin() + static_cast<ptrdiff_t>(stride) * (picture.height - 1 - y));
    }
    const ImageRows rows = ImageRows::rgba(flipped.data(), picture.width, picture.height, stride, RowOrder::bottomUp);
    for (const bool dither : {false, true}) {
        Result expected, result;
        ASSERT_EQ(quantizeAsked(picture.rows(), 32, dither, 0.8f, expected), Error::none);
        ASSERT_EQ(quantizeAsked(rows, 32, dither, 0.8f, result), Error::none);
        EXPECT_EQ(result.palette, expected.palette);
        EXPECT_EQ(result.indices, expected.indices);
    }
}

// Large enough that the opaque palette is searched on several threads.
TEST(AlphaQuantize, GivesTheSameResultOnOneThreadAsOnMany) {
    const RgbaPicture picture = paint(1200, 600, [](int32_t x, int32_t y) {
        const uint32_t r = mixed(static_cast<uint32_t>(x * 1200 + y));
        // Distance from the middle of diagonal stripes 200 wide: x + y = 100 gives 0, x + y = 200
        // gives 100. Up to 20 alpha is 0, from 21 to 29 it climbs from 25 to 225, and from 30 on
        // it is 255, so all three kinds occur.
        const int edge = std::abs((x + y) % 200 - 100);
        const auto alpha = static_cast<uint8_t>(edge < 20 ? 0 : edge < 30 ? (edge - 20) * 25 : 255);
        return std::array<uint8_t, 4>{static_cast<uint8_t>(static_cast<uint32_t>(x / 5) + r % 16), static_cast<uint8_t>(y / 3), static_cast<uint8_t>(r >> 24), alpha};
    });
    for (const bool dither : {false, true}) {
        Result many, one;
        ASSERT_EQ(quantizeAsked(picture.rows(), 200, dither, 1.0f, many), Error::none);
        {
            // Named and in a block of its own: a temporary would be gone before the call, and
            // without the block it would still be there for the comparisons.
            const OneThreadOnly alone;
            ASSERT_EQ(quantizeAsked(picture.rows(), 200, dither, 1.0f, one), Error::none);
        }
        EXPECT_EQ(one.palette, many.palette);
        EXPECT_EQ(one.indices, many.indices);
    }
}

// The library's quantize hands a picture with alpha to this quantizer with its options.
TEST(AlphaQuantize, IsWhatTheLibraryDoesForPicturesWithAlpha) {
    const RgbaPicture picture = antiAliasedDisc();
    for (const bool dither : {false, true}) {
        Options options;
        ASSERT_EQ(options.setColors(24), Error::none);
        options.setDithering(dither);
        // The expected result is made without this setting, so the test also relies on the number
        // of threads not changing the outcome.
        ASSERT_EQ(options.setThreads(2), Error::none);
        // Without dithering the strength is left at the options' default, and the direct call gets
        // 1.0; the results have to agree all the same.
        if (dither) {
            ASSERT_EQ(options.setDitherStrength(0.6f), Error::none);
        }
        IndexedRgba expected;
        ASSERT_FALSE(quantizeWithAlpha(picture.stageRows(), Quantizing{24, dither, dither ? 0.6f : 1.0f}, expected)
                         .failed());
        Result result;
        ASSERT_EQ(quantize(picture.rows(), options, result), Error::none);
        ASSERT_EQ(result.palette.size(), expected.palette.size());
        for (size_t i = 0; i < expected.palette.size(); ++i) {
            const RgbaEntry& e = expected.palette[i];
            EXPECT_EQ(result.palette[i], (Rgba{e.r, e.g, e.b, e.a})) << i;
        }
        EXPECT_EQ(result.indices, expected.indices);
        // Exact equality on purpose: the reported PSNR must follow from the reported error by this
        // very formula.
        EXPECT_EQ(result.psnr, 10 * std::log10(255.0 * 255 / result.meanSquaredError));
    }
}

// The cells' lists never leave out the nearest entry: the same answer as a search of the whole
// palette, for palettes crowded and sparse, ties included.
TEST(NearestSeen, FindsWhatASearchOfTheWholePaletteFinds) {
    for (const size_t size : {1u, 2u, 17u, 256u}) {
        SCOPED_TRACE(size);
        std::vector<RgbaEntry> palette;
        for (size_t i = 0; i < size; ++i) {
            const uint32_t r = mixed(static_cast<uint32_t>(i * 31 + size));
            // Entries crowd at low alpha, where cells hold few colors, and repeat.
            const auto alpha = static_cast<uint8_t>(i % 5 == 0 ? 255 : 1 + (r >> 24) % (i % 2 == 0 ? 40 : 254));
            palette.push_back(RgbaEntry{static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16), alpha});
            // Repeats make exact ties. They also lengthen the palette: 17 turns into 19, and 256
            // into 293 before the cut below.
            if (i % 7 == 3) palette.push_back(palette.back());
        }
        // Cut to 256 entries, the most that an index of one byte can tell apart.
        palette.resize(std::min(palette.size(), size_t{256}));
        NearestSeen nearest(palette, 0, palette.size());
        for (uint32_t n = 0; n < 50000; ++n) {
            // The offset gives each palette size its own run of 50,000 probes, as the sizes lie at
            // least 100,000 apart.
            const uint32_t r = mixed(n + static_cast<uint32_t>(size) * 100000);
            // Every third probe has an alpha below 48, where the palette's entries crowd; the rest
            // range over all alphas.
            const auto alpha = static_cast<uint8_t>(n % 3 == 0 ? (r >> 24) % 48 : (r >> 24));
            const uint8_t bytes[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16), alpha};
            const Seen p = seen(bytes);
            uint32_t best = 0;
            for (uint32_t e = 1; e < palette.size(); ++e) {
                // Only a strictly smaller distance replaces the best, so the first of equal
                // entries wins. NearestSeen has to settle ties the same way: where entry 4 repeats
                // entry 3, the answer is never 4.
                if (seenDistance(p, seen(palette[e])) < seenDistance(p, seen(palette[best]))) best = e;
            }
            ASSERT_EQ(nearest.nearest(p), best) << n;
        }
    }
}

// Refused by the library before the quantizer sees them: its options' setters and its one check
// of a picture.
TEST(AlphaQuantize, RefusesWhatItCannotTakeAndLeavesTheResultAsItWas) {
    const RgbaPicture picture = antiAliasedDisc();
    const uint8_t* const bytes = picture.bytes.data();
    const size_t stride = static_cast<size_t>(picture.width) * 4;
    const ImageRows twoChannels =
        ImageRows::withChannels(static_cast<Channels>(2), bytes, picture.width, picture.height, stride);
    const ImageRows shortStride = ImageRows::rgba(bytes, picture.width, picture.height, stride - 1);
    const ImageRows noPixels = ImageRows::rgba(nullptr, picture.width, picture.height);
    const ImageRows noWidth = ImageRows::rgba(bytes, 0, picture.height);
    // 2^29 pixels claimed over the disc's small buffer: the size must be refused before any pixel
    // is read.
    const ImageRows huge = ImageRows::rgba(bytes, 1 << 15, 1 << 14);
    // Each case departs from a valid call in one thing only, so the error expected does not depend
    // on the order of the checks.
    const struct {
        const char* name;
        ImageRows rows;
        int colors;
        float strength;
        Error error;
    } cases[] = {
        {"no colors", picture.rows(), 0, 1.0f, Error::badColorCount},
        {"too many colors", picture.rows(), 257, 1.0f, Error::badColorCount},
        {"negative strength", picture.rows(), 16, -0.1f, Error::badDitherStrength},
        {"strength not a number", picture.rows(), 16, NAN, Error::badDitherStrength},
        {"two channels", twoChannels, 16, 1.0f, Error::badChannels},
        {"stride short of a row", shortStride, 16, 1.0f, Error::shortStride},
        {"no pixels", noPixels, 16, 1.0f, Error::noPixels},
        {"no width", noWidth, 16, 1.0f, Error::badSize},
        {"more pixels than held", huge, 16, 1.0f, Error::tooManyPixels},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result result;
        // Marks the result beforehand, so that a refusal which cleared or partly filled it would
        // be noticed.
        result.width = 3;
        result.palette = {Rgba{1, 2, 3, 4}};
        EXPECT_EQ(quantizeAsked(c.rows, c.colors, true, c.strength, result), c.error);
        EXPECT_EQ(result.width, 3);
        EXPECT_EQ(result.palette, (std::vector<Rgba>{Rgba{1, 2, 3, 4}}));
    }
}

// One entry cannot be both transparent and visible: it goes to the kind covering more pixels.
TEST(AlphaQuantize, OneColorGoesToTheKindCoveringMore) {
    // Four pixels in a row, the first opaqueCount of them opaque and the rest transparent with a
    // hidden gray.
    const auto onePixelIn = [](int32_t opaqueCount) {
        RgbaPicture picture{4, 1, {}};
        for (int32_t x = 0; x < 4; ++x) {
            // The array chosen is a temporary, which the range-based for keeps alive until its
            // loop ends.
            for (const uint8_t sample : x < opaqueCount ? std::array<uint8_t, 4>{200, 40, 90, 255}
                                                        : std::array<uint8_t, 4>{9, 9, 9, 0}) {
                picture.bytes.push_back(sample);
            }
        }
        return picture;
    };
    Result result;
    // One opaque pixel against three transparent ones. The painted picture is a temporary too, but
    // lives to the end of the full expression, so its bytes outlast the call.
    ASSERT_EQ(quantizeAsked(onePixelIn(1).rows(), 1, false, 1.0f, result), Error::none);
    EXPECT_EQ(result.palette, (std::vector<Rgba>{{0, 0, 0, 0}}));
    ASSERT_EQ(quantizeAsked(onePixelIn(3).rows(), 1, false, 1.0f, result), Error::none);
    EXPECT_EQ(result.palette, (std::vector<Rgba>{{200, 40, 90, 255}}));
    // The one transparent pixel is drawn opaque here: with a single entry, keeping the kinds apart
    // gives way to the majority.
    EXPECT_EQ(result.indices, (std::vector<uint8_t>{0, 0, 0, 0}));
}

}  // namespace
