// The palette strip: swatches as wide as their shares, the pointer's swatch, and the pixels it
// lights in its quarter and in the plain one.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <stdexcept>
#include <vector>

#include "sample/sample_picture.h"
#include "viewer/palette_budget.h"
#include "viewer/palette_strip.h"

using namespace colorquant;

namespace {

const Pixel kBlack(0, 0, 0), kWhite(255, 255, 255), kRed(0, 0, 255), kGrey(128, 128, 128);

Image pictureOf(int32_t width, std::vector<Pixel> pixels) {
    Image picture;
    picture.width = width;
    picture.height = static_cast<int32_t>(pixels.size()) / width;
    picture.pixels = std::move(pixels);
    return picture;
}

TEST(PaletteStripTest, SwatchesAreAsWideAsTheirShares) {
    // 5 white, 3 red, 2 black, no grey: in a strip of 100 columns 50, 30 and 20, dark to light.
    const std::vector<Pixel> palette{kWhite, kGrey, kRed, kBlack};
    const Image picture = pictureOf(5, {kWhite, kWhite, kRed, kBlack, kWhite, kRed, kWhite, kBlack, kRed, kWhite});
    const std::vector<uint64_t> counts = paletteCounts(picture, palette);
    EXPECT_EQ(counts, (std::vector<uint64_t>{5, 0, 3, 2}));
    EXPECT_EQ(paletteCounts(std::vector<uint8_t>{0, 0, 2, 3, 0, 2, 0, 3, 2, 0}, 4), counts) << "from indices";
    EXPECT_THROW(paletteCounts(std::vector<uint8_t>{0, 4}, 4), std::invalid_argument);
    EXPECT_EQ(entryMask(std::vector<uint8_t>{0, 0, 2, 3, 0, 2, 0, 3, 2, 0}, 2), colorMask(picture, kRed));
    const std::vector<Swatch> swatches = stripSwatches(palette, counts, 100);
    ASSERT_EQ(swatches.size(), 3u);
    const struct {
        size_t entry;
        int32_t left, width;
    } expected[] = {{3, 0, 20}, {2, 20, 30}, {0, 50, 50}};
    for (size_t i = 0; i < swatches.size(); ++i) {
        EXPECT_EQ(swatches[i].entry, expected[i].entry) << i;
        EXPECT_EQ(swatches[i].left, expected[i].left) << i;
        EXPECT_EQ(swatches[i].width, expected[i].width) << i;
    }
    // Shares that do not divide the strip still fill it exactly, and one below the least width
    // gets that width after the others: in 11 columns black's 2.2 becomes 3 at the end, and red
    // and white share the 8 left as 3 and 5.
    const std::vector<Swatch> narrow = stripSwatches(palette, counts, 11);
    ASSERT_EQ(narrow.size(), 3u);
    EXPECT_EQ(narrow[0].entry, 2u);
    EXPECT_EQ(narrow[0].width, 3);
    EXPECT_EQ(narrow[1].entry, 0u);
    EXPECT_EQ(narrow[1].width, 5);
    EXPECT_EQ(narrow[2].entry, 3u);
    EXPECT_EQ(narrow[2].width, kMinSwatchWidth);

    // Pointer columns to swatches, with the edges between them and outside the strip.
    const struct {
        int32_t x, y;
        std::optional<size_t> swatch;
    } pointed[] = {{0, 5, 0u}, {19, 0, 0u}, {20, 9, 1u}, {99, 5, 2u}, {100, 5, std::nullopt}, {-1, 5, std::nullopt},
                   {50, 10, std::nullopt}, {50, -1, std::nullopt}};
    for (const auto& point : pointed)
        EXPECT_EQ(swatchAt(swatches, point.x, point.y, 10), point.swatch) << point.x << ", " << point.y;

    // The strip's pixels are the swatches' colors.
    const Image strip = stripPicture(swatches, palette, 100, 10, std::nullopt);
    EXPECT_EQ(strip.pixels[5 * 100 + 10], kBlack);
    EXPECT_EQ(strip.pixels[5 * 100 + 35], kRed);
    EXPECT_EQ(strip.pixels[5 * 100 + 75], kWhite);
    const Image framed = stripPicture(swatches, palette, 100, 10, 2);
    EXPECT_EQ(framed.pixels[5 * 100 + 50], kBlack) << "a light swatch is framed in black";
    EXPECT_EQ(framed.pixels[5 * 100 + 75], kWhite);

    EXPECT_THROW(paletteCounts(picture, {kWhite, kBlack}), std::invalid_argument) << "red is in no entry";
    EXPECT_TRUE(stripSwatches(palette, {0, 0, 0, 0}, 100).empty());
}

TEST(PaletteStripTest, EveryColorGetsASwatchThePointerFinds) {
    // Shares far below a column: 1 pixel of 100,000 among 255 others. Every used entry gets at
    // least kMinSwatchWidth columns, the small ones after the large, and one row holds them
    // while it can; past that the rows add up, the most used on top, each row filled exactly.
    std::vector<Pixel> palette;
    for (int i = 0; i < 256; ++i) palette.emplace_back(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 0);
    const struct {
        int32_t width;
        size_t used;
        int32_t rows;
    } cases[] = {{360, 64, 1}, {360, 120, 1}, {360, 121, 2}, {360, 256, 3}, {900, 256, 1}, {3, 2, 2}};
    for (const auto& c : cases) {
        std::vector<uint64_t> counts(palette.size(), 0);
        counts[7] = 100000;
        counts[200] = 50000;
        for (size_t i = 0, given = 2; given < c.used; ++i)
            if (counts[i] == 0) counts[i] = 1 + (given++ % 3);
        const std::vector<Swatch> swatches = stripSwatches(palette, counts, c.width);
        ASSERT_EQ(swatches.size(), c.used) << c.width << " " << c.used;
        EXPECT_EQ(stripRows(swatches), c.rows) << c.width << " " << c.used;
        const int32_t height = 12;
        std::vector<int32_t> filled(static_cast<size_t>(c.rows), 0);
        for (size_t s = 0; s < swatches.size(); ++s) {
            const Swatch& swatch = swatches[s];
            EXPECT_GE(swatch.width, kMinSwatchWidth) << swatch.entry;
            filled[static_cast<size_t>(swatch.row)] += swatch.width;
            // The pointer finds it at each of its columns, in the middle of its row.
            const RowSpan span = stripRowSpan(swatch.row, c.rows, height);
            for (int32_t x = swatch.left; x < swatch.left + swatch.width; ++x)
                ASSERT_EQ(swatchAt(swatches, x, span.bottom + span.height / 2, height), s) << x;
        }
        for (const int32_t columns : filled) EXPECT_EQ(columns, c.width);
        EXPECT_EQ(swatches.front().row, 0);
        const auto top = [&](size_t entry) {
            for (const Swatch& s : swatches)
                if (s.entry == entry) return s.row == 0;
            return false;
        };
        EXPECT_TRUE(top(7)) << "the most used stands in the top row";
        if (c.used <= 64 && c.width >= 360) {
            // The large shares first, then the small ones at the least width.
            EXPECT_GT(swatches[0].width, kMinSwatchWidth);
            EXPECT_GT(swatches[1].width, kMinSwatchWidth);
            EXPECT_EQ(swatches.back().width, kMinSwatchWidth);
        }
    }
}

TEST(PaletteStripTest, ASwatchLightsExactlyThePixelsDrawnInItsColor) {
    // Every swatch of the sample picture's grid and adaptive quarters: in the lit picture the
    // swatch's color stands exactly where the quarter drew it, and the plain picture keeps its
    // colors exactly there.
    const Image plain = paintSamplePicture();
    const std::vector<Pixel> grid = gridPalette(gridBitsFor(16), GridLevels::middle);
    Image adaptive;
    std::vector<Pixel> adaptivePalette;
    ASSERT_TRUE(adaptivePicture(plain, 16, adaptive, adaptivePalette));
    const struct {
        Image picture;
        std::vector<Pixel> palette;
    } quarters[] = {{gridPicture(plain, gridBitsFor(16), GridLevels::middle), grid}, {adaptive, adaptivePalette}};
    for (const auto& quarter : quarters) {
        const std::vector<uint64_t> counts = paletteCounts(quarter.picture, quarter.palette);
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), uint64_t{0}), quarter.picture.pixels.size());
        for (const Swatch& swatch : stripSwatches(quarter.palette, counts, 360)) {
            const Pixel color = quarter.palette[swatch.entry];
            const std::vector<uint8_t> mask = colorMask(quarter.picture, color);
            const Image lit = litPicture(quarter.picture, mask, color);
            const Image plainLit = litPicture(plain, mask, color);
            size_t litCount = 0;
            for (size_t i = 0; i < mask.size(); ++i) {
                ASSERT_EQ(mask[i] != 0, quarter.picture.pixels[i] == color) << i;
                ASSERT_EQ(lit.pixels[i] == color, mask[i] != 0) << i;
                if (mask[i] != 0) {
                    ++litCount;
                    ASSERT_EQ(plainLit.pixels[i], plain.pixels[i]) << i;
                } else {
                    ASSERT_FALSE(plainLit.pixels[i] == plain.pixels[i] && lit.pixels[i] == quarter.picture.pixels[i]) << i;
                }
            }
            EXPECT_EQ(litCount, counts[swatch.entry]);
        }
    }
}

TEST(PaletteStripTest, CaptionNamesTheColorAndItsShare) {
    EXPECT_EQ(swatchCaption(Pixel(160, 96, 32), 1, 8), "RGB 32 96 160, 12.5% of the pixels");
    EXPECT_EQ(swatchCaption(kBlack, 0, 0), "RGB 0 0 0, 0.0% of the pixels");
}

}  // namespace
