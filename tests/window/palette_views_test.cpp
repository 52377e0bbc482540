// The views of the palette at work in the real window: each budget step against the library's
// pictures at that budget, the grid's levels, a swatch's pixels lit, the heat map, the curve's
// points and the cube's marks, read back from the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sample/sample_picture.h"
#include "scenes.h"
#include "support/painted_picture.h"
#include "viewer/color_cube.h"
#include "viewer/cube_picture.h"
#include "viewer/curve_plot.h"
#include "viewer/error_heat_map.h"
#include "viewer/palette_budget.h"
#include "viewer/palette_strip.h"
#include "viewer/quality_curve.h"
#include "viewer/text_size.h"
#include "viewer_window.h"

using namespace colorquant;

namespace {

// The frame with a picture put 1:1 on a box's lower-left corner.
Image withBox(Image frame, Corner corner, const Image& picture) {
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            frame.setPixel(corner.x + x, corner.y + y, picture.pixels[static_cast<size_t>(y * picture.width + x)]);
    return frame;
}

Image adaptiveAt(const Image& plain, int budget, std::vector<Pixel>* palette = nullptr) {
    Image picture;
    std::vector<Pixel> chosen;
    EXPECT_TRUE(adaptivePicture(plain, budget, picture, chosen));
    if (palette != nullptr) *palette = chosen;
    return picture;
}

Pixel at(const Image& frame, int32_t x, int32_t y) { return frame.pixels[static_cast<size_t>(y * frame.width + x)]; }

TEST_F(ViewerWindowTest, BudgetStepsShowTheGridAndTheAdaptivePictureAtEachBudget) {
    const Image picture = gridPicture(40, 30);
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("da"));
    const Image today = sceneOf(picture, {true, false, true});
    ASSERT_TRUE(showsFrame(today));
    const Image white = sceneOf(picture, kPlainOnly);
    const auto sceneAt = [&](int budget, GridLevels levels) {
        return withBox(withBox(white, kReducedCorner, colorquant::gridPicture(picture, gridBitsFor(budget), levels)),
                       kAdaptiveCorner, adaptiveAt(picture, budget));
    };
    // Down to 2 with '-' and the keypad's -, up to 256 with '+', '=' and the keypad's +.
    const struct {
        const char* keys;
        int budget;
    } steps[] = {{"-", 32}, {"\x06", 16}, {"-", 8}, {"-", 4}, {"-", 2}, {"-", 2},
                 {"+", 4},  {"=", 8},     {"\x05", 16}, {"+", 32}, {"+", 64}, {"+", 128}, {"+", 256}, {"+", 256}};
    for (const auto& step : steps) {
        ASSERT_TRUE(press(step.keys));
        EXPECT_TRUE(showsFrame(sceneAt(step.budget, GridLevels::cut))) << "budget " << step.budget;
    }
    // The middle levels at 256, then back to 64 cut: exactly the window of 'd' and 'a' again.
    ASSERT_TRUE(press("m"));
    EXPECT_TRUE(showsFrame(sceneAt(256, GridLevels::middle)));
    ASSERT_TRUE(press("--"));
    EXPECT_TRUE(showsFrame(sceneAt(64, GridLevels::middle)));
    ASSERT_TRUE(press("m"));
    EXPECT_TRUE(showsFrame(today)) << "64 colors cut is the window of today";
    // 'f' diffuses at the budget shown.
    ASSERT_TRUE(press("-f"));
    EXPECT_TRUE(showsFrame(withBox(withBox(white, kReducedCorner,
                                           diffusedPicture(picture, gridPalette(gridBitsFor(32), GridLevels::cut))),
                                   kAdaptiveCorner, [&] {
                                       std::vector<Pixel> palette;
                                       adaptiveAt(picture, 32, &palette);
                                       return diffusedPicture(picture, palette);
                                   }())));
    // 's' saves what the quarters show, named for their budget.
    ASSERT_TRUE(press("s"));
    for (int attempt = 0; attempt < 100 && !std::filesystem::exists(folder() / "ash1-adaptive-32-diffused.png"); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(std::filesystem::exists(folder() / "ash1-grid-32-diffused.png"));
    EXPECT_TRUE(std::filesystem::exists(folder() / "ash1-adaptive-32-diffused.png"));
}

TEST_F(ViewerWindowTest, ASwatchLightsExactlyThePixelsDrawnInItsColor) {
    // The sample fills its box, so every box pixel is a picture pixel.
    const Image plain = paintSamplePicture();
    ASSERT_TRUE(writePicture(plain));
    ASSERT_TRUE(startViewer());
    std::vector<Pixel> palette;
    const Image adaptive = adaptiveAt(plain, 16, &palette);
    ASSERT_TRUE(press("da--p"));
    // The widest swatch of the adaptive strip, along the bottom of its box.
    const std::vector<Swatch> swatches = stripSwatches(palette, paletteCounts(adaptive, palette), kBoxWidth);
    const Swatch widest = *std::max_element(swatches.begin(), swatches.end(),
                                            [](const Swatch& a, const Swatch& b) { return a.width < b.width; });
    const Pixel color = palette[widest.entry];
    // Once the budget's pictures and the strip stand, the pointer goes to the swatch.
    const int32_t swatchX = kAdaptiveCorner.x + widest.left + widest.width / 2;
    Image frame;
    for (int attempt = 0; attempt < 100; ++attempt) {
        ASSERT_TRUE(readFrame(frame));
        if (at(frame, swatchX, kAdaptiveCorner.y + 6) == color) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(at(frame, swatchX, kAdaptiveCorner.y + 6), color) << "the strip stands along the box's bottom";
    ASSERT_TRUE(pointTo(kAdaptiveCorner.x + widest.left + widest.width / 2, kAdaptiveCorner.y + 3));
    const std::vector<uint8_t> mask = colorMask(adaptive, color);
    Image expected = withBox(sceneOf(plain, kPlainOnly), kPlainCorner, litPicture(plain, mask, color));
    expected = withBox(expected, kReducedCorner, colorquant::gridPicture(plain, gridBitsFor(16), GridLevels::cut));
    expected = withBox(expected, kAdaptiveCorner, litPicture(adaptive, mask, color));
    // Above the strips the frame is exactly that: the swatch's pixels as drawn, in both.
    const int32_t strip = kBoxHeight / 12;
    for (int attempt = 0; attempt < 100; ++attempt) {
        ASSERT_TRUE(readFrame(frame));
        if (at(frame, kAdaptiveCorner.x + 5, kAdaptiveCorner.y + strip + 5) ==
            at(expected, kAdaptiveCorner.x + 5, kAdaptiveCorner.y + strip + 5) &&
            at(frame, kPlainCorner.x + 5, kPlainCorner.y + 5) == at(expected, kPlainCorner.x + 5, kPlainCorner.y + 5))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    size_t lit = 0;
    for (int32_t y = strip; y < kBoxHeight; ++y) {
        for (int32_t x = 0; x < kBoxWidth; ++x) {
            const size_t i = static_cast<size_t>(y * kBoxWidth + x);
            const Pixel shown = at(frame, kAdaptiveCorner.x + x, kAdaptiveCorner.y + y);
            ASSERT_EQ(shown == color, mask[i] != 0) << x << ", " << y;
            // The plain picture: its own colors where the swatch's pixels are, the rest dimmed
            // (white under the light veil of a dark swatch stays white).
            ASSERT_EQ(at(frame, kPlainCorner.x + x, kPlainCorner.y + y), at(expected, kPlainCorner.x + x, kPlainCorner.y + y))
                << x << ", " << y;
            if (mask[i] != 0) {
                ASSERT_EQ(at(frame, kPlainCorner.x + x, kPlainCorner.y + y), plain.pixels[i]);
            }
            lit += mask[i];
        }
    }
    EXPECT_GT(lit, 1000u);
}

TEST_F(ViewerWindowTest, ErrorKeyShowsEachPaletteQuartersHeatMap) {
    const Image picture = gridPicture(40, 30);
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("drae"));
    const Image reduced = reducedCopy(picture);
    const Image adaptive = adaptiveCopy(picture);
    // The reddened quarter is no palette quarter: it keeps its picture.
    const Image reddened = sceneOf(picture, {false, true, false});
    EXPECT_TRUE(showsFrame(withBox(withBox(reddened, kReducedCorner, heatMap(reduced, picture, heatScale(reduced, picture))),
                                   kAdaptiveCorner, heatMap(adaptive, picture, heatScale(adaptive, picture)))));
    ASSERT_TRUE(press("-"));
    const Image grid32 = colorquant::gridPicture(picture, gridBitsFor(32), GridLevels::cut);
    const Image adaptive32 = adaptiveAt(picture, 32);
    EXPECT_TRUE(showsFrame(withBox(withBox(reddened, kReducedCorner, heatMap(grid32, picture, heatScale(grid32, picture))),
                                   kAdaptiveCorner, heatMap(adaptive32, picture, heatScale(adaptive32, picture)))))
        << "a budget step under 'e'";
    ASSERT_TRUE(press("e"));
    EXPECT_TRUE(showsFrame(withBox(withBox(reddened, kReducedCorner, grid32), kAdaptiveCorner, adaptive32)))
        << "'e' again gives the pictures back";
}

TEST_F(ViewerWindowTest, CurvesPointsStandAtThePsnrOfThePictures) {
    const Image picture = gridPicture(40, 30);
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    // 'g' alone: the curve takes the lower-right box without 'a' having shown it.
    ASSERT_TRUE(press("g"));
    std::vector<CurvePoint> points;
    for (const int budget : kCurveBudgets) {
        CurvePoint point;
        ASSERT_TRUE(measureBudget(picture, budget, GridLevels::cut, point));
        points.push_back(point);
    }
    // Each point's mark in a series' color (one series' mark may cover another's where their
    // figures are within two pixels), once every budget is in.
    // Placed for the window's words, by its height.
    const PlotFrame axes(points, kBoxWidth, kBoxHeight, PlotFont{boxLetterWidth(kWindowHeight), boxLineHeight(kWindowHeight)});
    const auto marksStand = [&](const Image& frame, std::string& missing) {
        for (const CurvePoint& point : points) {
            for (size_t s = 0; s < kCurveSeries; ++s) {
                const Pixel shown =
                    at(frame, kAdaptiveCorner.x + axes.xOf(point.budget), kAdaptiveCorner.y + axes.yOf(point.psnr[s]));
                if (std::find(kSeriesColors.begin(), kSeriesColors.end(), shown) == kSeriesColors.end()) {
                    missing = "budget " + std::to_string(point.budget) + ", series " + std::to_string(s);
                    return false;
                }
            }
        }
        return true;
    };
    Image frame;
    std::string missing;
    bool stand = false;
    for (int attempt = 0; attempt < 300 && !stand; ++attempt) {
        ASSERT_TRUE(readFrame(frame));
        stand = marksStand(frame, missing);
        if (!stand) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(stand) << missing;
    // And the budget shown, 64, marked by its grey line at the plot's top.
    EXPECT_EQ(at(frame, kAdaptiveCorner.x + axes.xOf(64), kAdaptiveCorner.y + axes.top() - 1), Pixel(150, 150, 150));
}

TEST_F(ViewerWindowTest, CubeShowsThePaletteColorsWhereTheProjectionPutsThem) {
    // Four colors far apart: the palette is exactly them.
    const Image picture = paintPicture(40, 30, [](int32_t x, int32_t y) {
        return x < 20 ? (y < 15 ? Pixel(200, 30, 30) : Pixel(30, 200, 30)) : (y < 15 ? Pixel(30, 30, 200) : Pixel(220, 220, 40));
    });
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("av"));
    Image frame;
    const CubeView view;
    const auto placeOf = [&](Pixel c) {
        const ScreenPoint p = projectColor(c.red, c.green, c.blue, view, kBoxWidth, kBoxHeight);
        return std::pair{kAdaptiveCorner.x + static_cast<int32_t>(std::floor(p.x)),
                         kAdaptiveCorner.y + static_cast<int32_t>(std::floor(p.y))};
    };
    bool all = false;
    for (int attempt = 0; attempt < 100 && !all; ++attempt) {
        ASSERT_TRUE(readFrame(frame));
        all = true;
        for (const Pixel color : {Pixel(200, 30, 30), Pixel(30, 200, 30), Pixel(30, 30, 200), Pixel(220, 220, 40)}) {
            const auto [x, y] = placeOf(color);
            all = all && at(frame, x, y) == color && at(frame, x + 3, y - 3) == color && at(frame, x + 4, y) == Pixel(0, 0, 0);
        }
        if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(all) << "each palette color a 7 x 7 mark ringed in black at its place";
    EXPECT_EQ(at(frame, kAdaptiveCorner.x + 2, kAdaptiveCorner.y + 2), kCubeBackground);
    // A drag there turns the cube: the marks move.
    const auto [x0, y0] = placeOf(Pixel(200, 30, 30));
    ASSERT_TRUE(drag(kAdaptiveCorner.x + 100, kAdaptiveCorner.y + 100, kAdaptiveCorner.x + 160, kAdaptiveCorner.y + 100));
    bool moved = false;
    for (int attempt = 0; attempt < 100 && !moved; ++attempt) {
        ASSERT_TRUE(readFrame(frame));
        moved = !(at(frame, x0, y0) == Pixel(200, 30, 30));
        if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(moved);
}

}  // namespace

namespace {

// In the cube, a swatch of the strip under the pointer lights the points its color took: their
// own colors stand in the cube, and every other point's only dimmed.
TEST_F(ViewerWindowTest, SwatchLightsItsClusterInTheCube) {
    const Image picture = gridPicture(40, 30);
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    std::vector<Pixel> palette;
    const Image adaptive = adaptiveAt(picture, 2, &palette);
    ASSERT_TRUE(press("a-----vp"));
    const std::vector<Swatch> swatches = stripSwatches(palette, paletteCounts(adaptive, palette), kBoxWidth);
    ASSERT_FALSE(swatches.empty());
    const Swatch swatch = swatches.front();
    const Pixel color = palette[swatch.entry];
    const std::vector<CubePoint> points = sampleCubeColors(picture);
    std::vector<Pixel> lit, unlit;
    for (const CubePoint& point : points)
        (adaptive.pixels[point.pixel] == color ? lit : unlit).push_back(point.color);
    ASSERT_FALSE(lit.empty());
    ASSERT_FALSE(unlit.empty());
    const std::vector<Pixel> grid = gridPalette(gridBitsFor(2), GridLevels::cut);
    const auto among = [](const std::vector<Pixel>& colors, Pixel p) {
        return std::find(colors.begin(), colors.end(), p) != colors.end();
    };
    // How many pixels of the cube's box, above its strip, show lit and unlit points' colors.
    const auto census = [&](const Image& frame, size_t& litShown, size_t& unlitShown) {
        litShown = unlitShown = 0;
        for (int32_t y = kBoxHeight / 12; y < kBoxHeight; ++y) {
            for (int32_t x = 0; x < kBoxWidth; ++x) {
                const Pixel p = at(frame, kAdaptiveCorner.x + x, kAdaptiveCorner.y + y);
                if (among(palette, p) || among(grid, p)) continue;
                if (among(lit, p)) ++litShown;
                if (among(unlit, p)) ++unlitShown;
            }
        }
    };
    Image frame;
    size_t litShown = 0, unlitShown = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        ASSERT_TRUE(readFrame(frame));
        census(frame, litShown, unlitShown);
        if (unlitShown > 0 && at(frame, kAdaptiveCorner.x + swatch.left + swatch.width / 2, kAdaptiveCorner.y + 6) == color) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GT(unlitShown, 0u) << "before the pointer, every point in its own color";
    ASSERT_TRUE(pointTo(kAdaptiveCorner.x + swatch.left + swatch.width / 2, kAdaptiveCorner.y + 3));
    for (int attempt = 0; attempt < 100; ++attempt) {
        ASSERT_TRUE(readFrame(frame));
        census(frame, litShown, unlitShown);
        if (unlitShown == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(unlitShown, 0u);
    EXPECT_GT(litShown, lit.size()) << "each lit point two pixels or more";
}

}  // namespace

namespace {

// A reload keeps the budget: the new file's pictures come at it.
TEST_F(ViewerWindowTest, ReloadKeepsTheBudget) {
    const Image before = gridPicture(40, 30);
    const Image after = gridPicture(25, 20, 101);
    ASSERT_TRUE(writePicture(before));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("da-m"));
    const auto sceneAt = [](const Image& picture) {
        return withBox(withBox(sceneOf(picture, kPlainOnly), kReducedCorner,
                               colorquant::gridPicture(picture, gridBitsFor(32), GridLevels::middle)),
                       kAdaptiveCorner, adaptiveAt(picture, 32));
    };
    ASSERT_TRUE(showsFrame(sceneAt(before)));
    ASSERT_TRUE(writePicture(after));
    ASSERT_TRUE(press("i"));
    EXPECT_TRUE(showsFrame(sceneAt(after)));
}

}  // namespace
