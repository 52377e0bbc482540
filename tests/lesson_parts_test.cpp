// The parts the lesson on the classic palettes and ditherings adds to the window: the loupe's
// inset and the quarters each algorithm and dithering makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "viewer/drawing_choices.h"
#include "viewer/loupe.h"
#include "viewer/quality_curve.h"

using namespace colorquant;

namespace {

Image pictureOf(int32_t width, int32_t height, Pixel (*color)(int32_t, int32_t)) {
    Image picture;
    picture.width = width;
    picture.height = height;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) picture.pixels.push_back(color(x, y));
    return picture;
}

Pixel at(const Image& picture, int64_t x, int64_t y) {
    return picture.pixels[static_cast<size_t>(y * picture.width + x)];
}

TEST(LoupeTest, EachPanelShowsItsPictureAtTheSpotMagnified) {
    // Four pictures of 30 x 20 told apart everywhere, one of them as indices.
    const Image a = pictureOf(30, 20, [](int32_t x, int32_t y) { return Pixel(0, static_cast<uint8_t>(y), static_cast<uint8_t>(x)); });
    const Image b = pictureOf(30, 20, [](int32_t x, int32_t y) { return Pixel(static_cast<uint8_t>(x), 0, static_cast<uint8_t>(100 + y)); });
    const Image c = pictureOf(30, 20, [](int32_t x, int32_t y) { return Pixel(static_cast<uint8_t>(x + y), 50, 0); });
    IndexedPicture d;
    d.width = 30;
    d.height = 20;
    d.palette = {Pixel(255, 0, 0), Pixel(0, 255, 0)};
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) d.indices.push_back(static_cast<uint8_t>((x * 3 + y) % 2));
    const std::array<LoupePicture, 4> pictures{LoupePicture{&a}, LoupePicture{&b}, LoupePicture{&c}, LoupePicture{nullptr, &d}};
    const auto dAt = [&d](int64_t x, int64_t y) { return d.palette[d.indices[static_cast<size_t>(y * 30 + x)]]; };
    const Extent extent{30, 20};
    const struct {
        Spot spot;
        int magnification;
    } cases[] = {{{10, 7}, 4}, {{10, 7}, 8}, {{0, 0}, 4}, {{29, 19}, 8}};
    for (const auto& c0 : cases) {
        const int32_t side = 40;
        const Image inset = loupeInset(pictures, extent, c0.spot, c0.magnification, side);
        ASSERT_EQ(inset.width, loupeInsetSide(side));
        const int32_t span = side / c0.magnification;
        for (size_t q = 0; q < 4; ++q) {
            const PanelCorner corner = loupePanelCorner(q, side);
            // The block in the middle of each panel is the spot itself, m x m screen pixels of it.
            const int32_t middle = span / 2 * c0.magnification;
            for (int32_t dy = 0; dy < c0.magnification; ++dy) {
                for (int32_t dx = 0; dx < c0.magnification; ++dx) {
                    const Pixel shown = at(inset, corner.x + middle + dx, corner.y + middle + dy);
                    const Pixel wanted = q == 3 ? dAt(c0.spot.x, c0.spot.y) : at(*pictures[q].rgb, c0.spot.x, c0.spot.y);
                    ASSERT_EQ(shown, wanted) << "quarter " << q << " spot " << c0.spot.x << "," << c0.spot.y;
                }
            }
            // Every panel pixel: the picture pixel it magnifies, grey past the picture's edge.
            for (int32_t py = 0; py < side; ++py) {
                for (int32_t px = 0; px < side; ++px) {
                    const int64_t x = c0.spot.x - span / 2 + px / c0.magnification;
                    const int64_t y = c0.spot.y - span / 2 + py / c0.magnification;
                    const bool inside = x >= 0 && y >= 0 && x < 30 && y < 20;
                    const Pixel wanted = !inside ? kLoupeEmpty : q == 3 ? dAt(x, y) : at(*pictures[q].rgb, x, y);
                    ASSERT_EQ(at(inset, corner.x + px, corner.y + py), wanted) << q << " " << px << "," << py;
                }
            }
        }
        // The borders between the panels are black.
        EXPECT_EQ(at(inset, 0, 0), kLoupeBorder);
        EXPECT_EQ(at(inset, kLoupeBorderWidth + side, inset.height / 2), kLoupeBorder);
    }
    // A quarter that shows nothing is grey in the loupe.
    const Image empty = loupeInset({LoupePicture{&a}, LoupePicture{}, LoupePicture{}, LoupePicture{}}, extent, {5, 5}, 4, 16);
    const PanelCorner second = loupePanelCorner(1, 16);
    EXPECT_EQ(at(empty, second.x + 8, second.y + 8), kLoupeEmpty);
}

TEST(LoupeTest, TheSpotIsThePicturePixelUnderTheBoxPixel) {
    const Extent picture{100, 80}, box{50, 40};
    PictureView fitted;  // 1/2
    EXPECT_EQ(spotUnder(fitted, picture, box, 10, 5), (Spot{20, 10}));
    EXPECT_EQ(spotUnder(fitted, picture, box, 49, 39), (Spot{98, 78}));
    PictureView zoomed;
    zoomed.fitted = false;
    zoomed.exponent = 2;  // 4 screen pixels a picture pixel
    zoomed.left = 8;
    zoomed.bottom = 4;
    EXPECT_EQ(spotUnder(zoomed, picture, box, 3, 0), (Spot{2, 1}));
    EXPECT_EQ(spotUnder(zoomed, picture, box, 4, 3), (Spot{3, 1}));
    EXPECT_EQ(spotUnder(zoomed, picture, box, 5000, 5000), (Spot{99, 79})) << "kept inside the picture";
}

Image greys(const std::vector<uint8_t>& values) {
    Image picture;
    picture.width = static_cast<int32_t>(values.size());
    picture.height = 1;
    for (const uint8_t v : values) picture.pixels.emplace_back(v, v, v);
    return picture;
}

std::vector<Pixel> greyPalette(const std::vector<uint8_t>& values) {
    std::vector<Pixel> palette;
    for (const uint8_t v : values) palette.emplace_back(v, v, v);
    return palette;
}

TEST(DrawingChoicesTest, EachMakerGivesItsPaletteOfATinyPictureWorkedOutByHand) {
    // Greys 0 (5 pixels), 10 (3), 200 and 250 at 2 colors.
    //   popularity: the two fullest, 0 and 10.
    //   median cut: half the 10 pixels are reached in the first cell, so 0 | 10 200 250,
    //     whose mean is (30 + 200 + 250) / 5 = 96.
    //   k-means from 0 and 96: 10 is nearer 0, so 0 10 | 200 250: 30 / 8 = 3.75 -> 4, and 225;
    //     10 stays nearer 4.
    //   octree: 0 and 10 share their octant down to the fifth level, 200 and 250 the other:
    //     the same two means.
    const Image picture = greys({0, 200, 0, 10, 0, 250, 10, 0, 10, 0});
    const struct {
        PaletteMaker maker;
        std::vector<uint8_t> palette;
    } cases[] = {{PaletteMaker::popularity, {0, 10}},
                 {PaletteMaker::medianCut, {0, 96}},
                 {PaletteMaker::kMeans, {4, 225}},
                 {PaletteMaker::octree, {4, 225}}};
    for (const auto& c : cases) {
        EXPECT_EQ(makerPalette(picture, 2, c.maker), greyPalette(c.palette)) << nameOf(c.maker);
        // Drawn without dithering, each pixel is its nearest entry.
        const IndexedPicture drawn = makerDrawn(picture, 2, c.maker, Dithering::none);
        ASSERT_EQ(drawn.indices.size(), picture.pixels.size());
        for (size_t i = 0; i < drawn.indices.size(); ++i) {
            const int v = picture.pixels[i].red;
            const int chosen = drawn.palette[drawn.indices[i]].red;
            for (const Pixel& other : drawn.palette) EXPECT_LE(std::abs(v - chosen), std::abs(v - other.red)) << i;
        }
    }
    // The curve on 'g' follows the maker: median cut at 2 errs by 10 on three pixels, by 104 and
    // 154 on one each: a mean squared error of 34832 / 10 a channel, 12.71 dB.
    CurvePoint point;
    ASSERT_TRUE(measureBudget(picture, 2, GridLevels::cut, point, PaletteMaker::medianCut));
    EXPECT_NEAR(point.psnr[static_cast<size_t>(CurveSeries::adaptive)], 10 * std::log10(255.0 * 255.0 / 3483.2), 1e-9);
    // colorquant's own keeps a picture of no more colors than the budget exactly.
    const IndexedPicture own = makerDrawn(picture, 4, PaletteMaker::colorquant, Dithering::none);
    for (size_t i = 0; i < own.indices.size(); ++i) EXPECT_EQ(own.palette[own.indices[i]], picture.pixels[i]) << i;
    // The walk of 'k' goes through all five and back.
    PaletteMaker maker = PaletteMaker::colorquant;
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i, maker = nextMaker(maker)) names.push_back(nameOf(maker));
    EXPECT_EQ(names, (std::vector<std::string>{"colorquant", "popularity", "median cut", "octree", "k-means"}));
    EXPECT_EQ(maker, PaletteMaker::colorquant);
}

TEST(DrawingChoicesTest, EachDitheringDrawsAHalfGreyAsWorkedOutByHand) {
    // Grey 128 on 8 x 8 in black and white: nearest is white everywhere (127 from it, 128 from
    // black); the ordered ones light exactly half the pixels, in their matrices' pattern; the
    // diffusions about half.
    Image plain;
    plain.width = plain.height = 8;
    plain.pixels.assign(64, Pixel(128, 128, 128));
    const std::vector<Pixel> palette = greyPalette({0, 255});
    const struct {
        Dithering dithering;
        int lowest, highest;
        const char* name;
    } cases[] = {{Dithering::none, 64, 64, "nearest"},
                 {Dithering::bayer4, 32, 32, "Bayer 4x4"},
                 {Dithering::bayer8, 32, 32, "Bayer 8x8"},
                 {Dithering::floydSteinberg, 30, 34, "diffused"},
                 {Dithering::atkinson, 24, 36, "Atkinson"},
                 {Dithering::jarvisJudiceNinke, 28, 36, "Jarvis-Judice-Ninke"},
                 {Dithering::blueNoise, 28, 36, "blue noise"}};
    Dithering walked = Dithering::none;
    for (const auto& c : cases) {
        EXPECT_EQ(walked, c.dithering) << "'o' walks them in this order";
        walked = nextDithering(walked);
        const IndexedPicture drawn = drawnIn(plain, palette, c.dithering);
        const auto white = std::count_if(drawn.indices.begin(), drawn.indices.end(),
                                         [&](uint8_t i) { return drawn.palette[i].red == 255; });
        EXPECT_GE(white, c.lowest) << c.name;
        EXPECT_LE(white, c.highest) << c.name;
        EXPECT_EQ(drawingName(c.dithering, false), c.name);
        const std::string caption = makerDrawnCaption(expanded(drawn), plain, 2, PaletteMaker::medianCut, c.dithering);
        EXPECT_EQ(caption.rfind(std::string("median cut 2: ") + (white == 64 ? "1 color " : "2 colors ") + c.name + ", PSNR ", 0), 0u)
            << caption;
    }
    EXPECT_EQ(walked, Dithering::none);
    EXPECT_EQ(drawingName(Dithering::none, true), "cut");
    // Floyd-Steinberg is the window's 'f': the same picture as diffusedPicture.
    const IndexedPicture diffused = drawnIn(plain, palette, Dithering::floydSteinberg);
    EXPECT_EQ(expanded(diffused).pixels, diffusedPicture(plain, palette).pixels);
    EXPECT_EQ(gridDrawnCaption(expanded(gridDrawn(plain, 16, GridLevels::middle, Dithering::bayer4)), plain, 16,
                               GridLevels::middle, Dithering::bayer4)
                  .rfind("grid 1-2-1 middle: ", 0),
              0u);
}

}  // namespace
