// The budget's grid and adaptive pictures, against the loaders that make the same pictures from
// the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/bmp/bmp_encode.h"
#include "image/quantize/distinct_colors.h"
#include "sample/sample_picture.h"
#include "support/painted_picture.h"
#include "support/temp_folder.h"
#include "viewer/blurred_error.h"
#include "viewer/budget_captions.h"
#include "viewer/palette_budget.h"
#include "viewer/picture_error.h"

using namespace colorquant;

namespace {

// Every value of every channel, at different paces.
Image everyValue() {
    // Stepping by 7 or by 1 modulo 256 visits each value once in 256 columns, so every row holds
    // every value of every channel exactly once. The rows shift two channels against the third,
    // which brings enough combinations to reach every color of the grids tested below.
    return paintPicture(256, 64, [](int32_t x, int32_t y) {
        return Pixel(static_cast<uint8_t>((x * 7 + y * 3) % 256), static_cast<uint8_t>((x + y * 4) % 256),
                     static_cast<uint8_t>(x));
    });
}

TEST(PaletteBudgetTest, BudgetsDoubleAndHalveWithinTheirBounds) {
    // These lines also pin the start budget at 64, which the loader tests below rely on. At 256
    // and at 2 the step returns its argument instead of leaving the range.
    EXPECT_EQ(doubledBudget(kStartBudget), 128);
    EXPECT_EQ(doubledBudget(128), 256);
    EXPECT_EQ(doubledBudget(256), 256);
    EXPECT_EQ(halvedBudget(kStartBudget), 32);
    EXPECT_EQ(halvedBudget(4), 2);
    EXPECT_EQ(halvedBudget(2), 2);
}

TEST(PaletteBudgetTest, GridBitsFitTheBudget) {
    // Bits are added one channel at a time while the colors still fit: the second channel first,
    // then the first, then the third. A budget between powers of two rounds down, so 100 gets
    // 2+2+2 bits, 64 colors, because 128 would be too many. Budgets 2 and 4 are exceeded, since
    // each channel keeps at least one bit and the smallest grid has 8 colors.
    const struct {
        int budget;
        GridBits bits;
    } cases[] = {{2, {1, 1, 1}},   {4, {1, 1, 1}},   {8, {1, 1, 1}},   {16, {1, 2, 1}},   {32, {2, 2, 1}},
                 {64, {2, 2, 2}},  {128, {2, 3, 2}}, {256, {3, 3, 2}}, {100, {2, 2, 2}}, {255, {2, 3, 2}}};
    for (const auto& c : cases) {
        const GridBits bits = gridBitsFor(c.budget);
        EXPECT_EQ(bits, c.bits) << c.budget;
        // Equality here needs both sides right: the picture must use no color outside the grid and
        // must reach all of it, for example 2 * 4 * 2 = 16 colors for a budget of 16.
        EXPECT_EQ(countDistinctColors(gridPicture(everyValue(), bits, GridLevels::cut).pixels),
                  static_cast<size_t>(bits.colors()))
            << c.budget;
    }
    // One past either end of the range throws rather than being clamped, unlike the doubling and
    // halving steps.
    EXPECT_THROW(gridBitsFor(1), std::invalid_argument);
    EXPECT_THROW(gridBitsFor(257), std::invalid_argument);
}

TEST(PaletteBudgetTest, LevelsAreEachRangesLowestOrMiddleValue) {
    // With b bits a range is 256 >> b values wide, and the middle is its lowest value plus half
    // that width. For 255 at 2 bits the range starts at 192 and is 64 wide, so the middle is 224.
    // At 8 bits a range is a single value, half of it is 0, and both levels return the value
    // itself.
    const struct {
        int bits;
        uint8_t value;
        uint8_t cut;
        uint8_t middle;
    } cases[] = {{1, 0, 0, 64},      {1, 127, 0, 64},    {1, 128, 128, 192}, {1, 255, 128, 192},
                 {2, 63, 0, 32},     {2, 64, 64, 96},    {2, 255, 192, 224}, {3, 31, 0, 16},
                 {3, 32, 32, 48},    {3, 255, 224, 240}, {8, 255, 255, 255}, {8, 0, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(gridLevel(c.value, c.bits, GridLevels::cut), c.cut) << c.bits << " bits, " << int{c.value};
        EXPECT_EQ(gridLevel(c.value, c.bits, GridLevels::middle), c.middle) << c.bits << " bits, " << int{c.value};
    }
    // The palette is the set of levels the picture uses, in ascending order.
    for (const GridLevels levels : {GridLevels::cut, GridLevels::middle}) {
        // Budgets 2 and 4 are left out because they give the same 1-1-1 grid as 8.
        for (const int budget : {8, 16, 32, 64, 128, 256}) {
            const GridBits bits = gridBitsFor(budget);
            const std::vector<Pixel> palette = gridPalette(bits, levels);
            EXPECT_EQ(palette, distinctColors(gridPicture(everyValue(), bits, levels).pixels)) << budget;
        }
    }
    // The outermost ranges at 2 bits are 0 to 63 and 192 to 255, so middle levels reach neither
    // black nor white.
    const std::vector<Pixel> middle = gridPalette({2, 2, 2}, GridLevels::middle);
    EXPECT_EQ(middle.front(), Pixel(32, 32, 32));
    EXPECT_EQ(middle.back(), Pixel(224, 224, 224));
}

TEST(PaletteBudgetTest, GridIndicesAreTheGridPictureAtEveryBudget) {
    const Image plain = everyValue();
    for (int budget = kMinBudget; budget <= kMaxBudget; budget *= 2)
        for (const GridLevels levels : {GridLevels::cut, GridLevels::middle}) {
            const GridBits bits = gridBitsFor(budget);
            const IndexedPicture indexed = gridIndexed(plain, bits, levels);
            IndexedPicture mapped;
            // The reference route goes through RGB: build the grid picture, then look its colors
            // up in the palette. The direct route must give the same indices, which also fixes the
            // order of the palette entries.
            ASSERT_TRUE(indexedFrom(gridPicture(plain, bits, levels), gridPalette(bits, levels), mapped)) << budget;
            EXPECT_EQ(indexed.width, plain.width);
            EXPECT_EQ(indexed.height, plain.height);
            EXPECT_TRUE(indexed.indices == mapped.indices) << budget;
            EXPECT_TRUE(indexed.palette == mapped.palette) << budget;
        }
}

TEST(PaletteBudgetTest, MiddleLevelsHalveTheErrorOfCutOnes) {
    // Over every value a channel's cut error averages (range - 1) / 2 and its middle one about
    // a quarter of the range: the squared error falls about fourfold, 6 dB.
    const Image plain = everyValue();
    // In a range of 64 values the cut errors 0 to 63 have a mean square of 1333.5, and the middle
    // errors -32 to 31 one of 341.5. The ratio of 3.9 is 5.92 dB, inside the tolerance.
    const double cut = psnrOf(meanSquaredError(gridPicture(plain, {2, 2, 2}, GridLevels::cut), plain));
    const double middle = psnrOf(meanSquaredError(gridPicture(plain, {2, 2, 2}, GridLevels::middle), plain));
    EXPECT_NEAR(middle - cut, 6.0, 0.2);
}

TEST(BudgetCaptionsTest, SayWhatTheBudgetBought) {
    // The figures of the captions' own test: PSNR 18.17, blurred 19.90.
    Image plain, reduced;
    plain.width = reduced.width = 3;
    plain.height = reduced.height = 1;
    plain.pixels = {Pixel(100, 100, 100), Pixel(10, 200, 30), Pixel(0, 0, 255)};
    // These are the plain colors cut to 2 bits a channel. The squared differences sum to 3888 +
    // 1064 + 3969 = 8921 over 9 channel values, a mean of 991.2, which gives the PSNR of 18.17.
    reduced.pixels = {Pixel(64, 64, 64), Pixel(0, 192, 0), Pixel(0, 0, 192)};
    EXPECT_EQ(gridCaption(reduced, plain, 64, GridLevels::cut, false), "64: grid 2-2-2, 3 colors cut, PSNR 18.17, blurred 19.90");
    // The grid and level words follow from the arguments, not from the pixels, so the same reduced
    // picture serves here. The color count is what the picture uses, not what the grid offers.
    EXPECT_EQ(gridCaption(reduced, plain, 4, GridLevels::middle, true),
              "4: grid 1-1-1 (8 at least) middle, 3 colors diffused, PSNR 18.17, blurred 19.90");
    // Equal pictures have zero error and no finite PSNR, so one word replaces both figures.
    EXPECT_EQ(gridCaption(plain, plain, 256, GridLevels::cut, false), "256: grid 3-3-2, 3 colors cut, identical");
    EXPECT_EQ(adaptiveCaption(reduced, plain, 2, false), "2: 3 colors nearest, PSNR 18.17, blurred 19.90");
    Image one = plain;
    one.pixels.assign(3, Pixel(1, 1, 1));
    // The prefix stops before the digits: only the singular "color" and the presence of a PSNR
    // matter here.
    EXPECT_EQ(adaptiveCaption(one, plain, 2, true).substr(0, 22), "2: 1 color diffused, P");
}

// Saves the sample picture as a 24-bit file and reads it back, so that the loaders, which take a
// path, and the budget functions, which take a picture, start from the same pixels. A failed
// assertion in SetUp keeps the test body from running.
class BudgetLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        file_ = folder_.file("budget.bmp");
        ASSERT_TRUE(writeBmp24(file_.c_str(), paintSamplePicture()));
        ASSERT_EQ(plain_.loadTrueColor(file_.c_str()), 0);
    }
    TempFolder folder_;
    std::filesystem::path file_;
    Image plain_;
};

// The captions of a budget's pictures, worked out from their indices, are those of the pictures
// in RGB: the colors used (a palette color that stands twice counted once), the PSNR and the
// blurred PSNR to the last digit.
TEST_F(BudgetLoaderTest, CaptionsOfIndicesAreThoseOfTheirPictures) {
    for (const int budget : {2, 16, 64, 256}) {
        const IndexedPicture grid = gridIndexed(plain_, gridBitsFor(budget), GridLevels::middle);
        IndexedPicture adaptive;
        ASSERT_TRUE(adaptiveIndexed(plain_, budget, adaptive));
        EXPECT_EQ(gridCaption(grid, plain_, budget, GridLevels::middle, false),
                  gridCaption(expanded(grid), plain_, budget, GridLevels::middle, false))
            << budget;
        EXPECT_EQ(adaptiveCaption(adaptive, plain_, budget, true), adaptiveCaption(expanded(adaptive), plain_, budget, true))
            << budget;
        // The doubles are compared without tolerance, so the indexed and the RGB version must
        // arrive at exactly the same value.
        EXPECT_EQ(blurredMeanSquaredError(adaptive, plain_), blurredMeanSquaredError(expanded(adaptive), plain_)) << budget;
    }
    IndexedPicture twice;
    twice.width = plain_.width;
    twice.height = plain_.height;
    // Entries 0 and 2 are both black and the indices cycle through all three entries, so three
    // entries are in use but only two colors.
    twice.palette = {Pixel(0, 0, 0), Pixel(200, 100, 50), Pixel(0, 0, 0)};
    for (size_t i = 0; i < plain_.pixels.size(); ++i) twice.indices.push_back(static_cast<uint8_t>(i % 3));
    EXPECT_EQ(adaptiveCaption(twice, plain_, 4, false), adaptiveCaption(expanded(twice), plain_, 4, false));
    EXPECT_EQ(adaptiveCaption(twice, plain_, 4, false).substr(0, 19), "4: 2 colors nearest");
}

TEST_F(BudgetLoaderTest, SixtyFourCutIsTheReducedPicture) {
    Image reduced, reducedDiffused;
    ASSERT_EQ(reduced.loadReduced(file_.c_str()), 0);
    ASSERT_EQ(reducedDiffused.loadReducedDithered(file_.c_str()), 0);
    // The start budget gives 2-2-2, the grid whose cut levels the reduced loaders must match, both
    // plain and diffused.
    const GridBits bits = gridBitsFor(kStartBudget);
    EXPECT_TRUE(gridPicture(plain_, bits, GridLevels::cut).pixels == reduced.pixels);
    EXPECT_TRUE(diffusedPicture(plain_, gridPalette(bits, GridLevels::cut)).pixels == reducedDiffused.pixels);
}

TEST_F(BudgetLoaderTest, AdaptivePictureIsTheLoadersAtEveryBudget) {
    for (int budget = kMinBudget; budget <= kMaxBudget; budget *= 2) {
        Image adaptive, dithered, picture;
        std::vector<Pixel> palette;
        ASSERT_EQ(adaptive.loadAdaptive(file_.c_str(), budget), 0);
        ASSERT_EQ(dithered.loadDithered(file_.c_str(), budget), 0);
        // The palette filled in here is the reference for the rest of the loop: diffusion draws
        // from it, and the loaders' pictures are mapped back through it.
        ASSERT_TRUE(adaptivePicture(plain_, budget, picture, palette)) << budget;
        // The sample picture has enough colors to fill even the largest budget, so no palette
        // comes out short.
        EXPECT_EQ(palette.size(), static_cast<size_t>(budget));
        EXPECT_TRUE(picture.pixels == adaptive.pixels) << budget;
        EXPECT_TRUE(diffusedPicture(plain_, palette).pixels == dithered.pixels) << budget;
        // As indices, straight from the plain picture: the same as mapped back from the colors.
        IndexedPicture diffusedMapped;
        ASSERT_TRUE(indexedFrom(dithered, palette, diffusedMapped)) << budget;
        EXPECT_TRUE(diffusedIndexed(plain_, palette).indices == diffusedMapped.indices) << budget;
        const std::vector<Pixel> grid = gridPalette(gridBitsFor(budget), GridLevels::middle);
        // The same variable is filled again, now with grid indices; the adaptive ones were already
        // compared above.
        ASSERT_TRUE(indexedFrom(diffusedPicture(plain_, grid), grid, diffusedMapped)) << budget;
        EXPECT_TRUE(diffusedIndexed(plain_, grid).indices == diffusedMapped.indices) << budget;
        // The window's indices, made without the RGB picture, are those mapped back from it.
        IndexedPicture indexed, mapped;
        ASSERT_TRUE(adaptiveIndexed(plain_, budget, indexed)) << budget;
        ASSERT_TRUE(indexedFrom(adaptive, palette, mapped)) << budget;
        // The order of entries has to agree as well, or equal indices would stand for different
        // colors.
        EXPECT_TRUE(indexed.palette == palette) << budget;
        EXPECT_TRUE(indexed.indices == mapped.indices) << budget;
    }
    IndexedPicture none;
    // A budget of 0 is reported by the return value, not by an exception as in gridBitsFor, and
    // the result stays empty.
    EXPECT_FALSE(adaptiveIndexed(plain_, 0, none));
    EXPECT_TRUE(none.indices.empty());
    // Both outputs start with known contents, so a failed call that cleared or partly filled
    // either one would show.
    Image untouched = plain_;
    std::vector<Pixel> palette{Pixel(1, 2, 3)};
    EXPECT_FALSE(adaptivePicture(plain_, 0, untouched, palette));
    EXPECT_TRUE(untouched.pixels == plain_.pixels);
    EXPECT_EQ(palette.size(), 1u);
}

}  // namespace
