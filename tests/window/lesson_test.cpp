// The lesson's views in the real window: the palettes 'k' walks on a picture worked out by
// hand, the ditherings 'o' walks on both palette quarters, the loupe's pixels against the
// pictures at the pointer's spot, and every swatch of a 256-color strip under the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "sample/sample_picture.h"
#include "scenes.h"
#include "viewer/drawing_choices.h"
#include "viewer/loupe.h"
#include "viewer/palette_budget.h"
#include "viewer/palette_strip.h"
#include "viewer_window.h"

using namespace colorquant;

namespace {

Image withBox(Image frame, Corner corner, const Image& picture) {
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            frame.setPixel(corner.x + x, corner.y + y, picture.pixels[static_cast<size_t>(y * picture.width + x)]);
    return frame;
}

Pixel at(const Image& frame, int64_t x, int64_t y) { return frame.pixels[static_cast<size_t>(y * frame.width + x)]; }

Image greyRows(const std::vector<uint8_t>& values, int32_t rows) {
    Image picture;
    picture.width = static_cast<int32_t>(values.size());
    picture.height = rows;
    for (int32_t y = 0; y < rows; ++y)
        for (const uint8_t v : values) picture.pixels.emplace_back(v, v, v);
    return picture;
}

// 'k' at 2 colors on greys 0 (5 pixels a row), 10 (3), 200 and 250: popularity keeps 0 and 10,
// median cut cuts after the first cell (0 | 96), octree and k-means give 4 and 225 (worked out
// in full in the drawing choices' test); each pixel then takes its nearest.
TEST_F(ViewerWindowTest, KWalksThePalettesOfTheLowerRightQuarter) {
    const std::vector<uint8_t> row{0, 200, 0, 10, 0, 250, 10, 0, 10, 0};
    const Image picture = greyRows(row, 6);
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("a-----"));
    const Image white = sceneOf(picture, kPlainOnly);
    Image own;
    std::vector<Pixel> ownPalette;
    ASSERT_TRUE(adaptivePicture(picture, 2, own, ownPalette));
    ASSERT_TRUE(showsFrame(withBox(white, kAdaptiveCorner, own)));
    const struct {
        const char* name;
        std::vector<uint8_t> drawn;  // each of the row's values drawn as
    } steps[] = {{"popularity", {0, 10, 0, 10, 0, 10, 10, 0, 10, 0}},
                 {"median cut", {0, 96, 0, 0, 0, 96, 0, 0, 0, 0}},
                 {"octree", {4, 225, 4, 4, 4, 225, 4, 4, 4, 4}},
                 {"k-means", {4, 225, 4, 4, 4, 225, 4, 4, 4, 4}}};
    for (const auto& step : steps) {
        ASSERT_TRUE(press("k"));
        EXPECT_TRUE(showsFrame(withBox(white, kAdaptiveCorner, greyRows(step.drawn, 6)))) << step.name;
    }
    ASSERT_TRUE(press("k"));
    EXPECT_TRUE(showsFrame(withBox(white, kAdaptiveCorner, own))) << "back to colorquant's own";
}

// 'o' draws both palette quarters by each dithering in turn, 'k' changes the palette under it,
// and 'f' goes back to Floyd-Steinberg's diffusion as before.
TEST_F(ViewerWindowTest, OWalksTheDitheringsOfBothPaletteQuarters) {
    const Image plain = paintSamplePicture();
    ASSERT_TRUE(writePicture(plain));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("da--"));
    const Image white = sceneOf(plain, kPlainOnly);
    const auto sceneOfDrawing = [&](Dithering dithering, PaletteMaker maker) {
        return withBox(withBox(white, kReducedCorner, expanded(gridDrawn(plain, 16, GridLevels::cut, dithering))),
                       kAdaptiveCorner, expanded(makerDrawn(plain, 16, maker, dithering)));
    };
    ASSERT_TRUE(showsFrame(sceneOfDrawing(Dithering::none, PaletteMaker::colorquant)));
    for (const Dithering dithering : {Dithering::bayer4, Dithering::bayer8, Dithering::floydSteinberg, Dithering::atkinson,
                                      Dithering::jarvisJudiceNinke, Dithering::blueNoise}) {
        ASSERT_TRUE(press("o"));
        EXPECT_TRUE(showsFrame(sceneOfDrawing(dithering, PaletteMaker::colorquant))) << nameOf(dithering);
    }
    ASSERT_TRUE(press("k"));
    EXPECT_TRUE(showsFrame(sceneOfDrawing(Dithering::blueNoise, PaletteMaker::popularity)));
    ASSERT_TRUE(press("o"));
    EXPECT_TRUE(showsFrame(sceneOfDrawing(Dithering::none, PaletteMaker::popularity))) << "round to none";
    ASSERT_TRUE(press("kkkko"));
    EXPECT_TRUE(showsFrame(sceneOfDrawing(Dithering::bayer4, PaletteMaker::colorquant)));
    ASSERT_TRUE(press("f"));
    EXPECT_TRUE(showsFrame(sceneOfDrawing(Dithering::floydSteinberg, PaletteMaker::colorquant))) << "'f' diffuses";
    ASSERT_TRUE(press("f"));
    EXPECT_TRUE(showsFrame(sceneOfDrawing(Dithering::none, PaletteMaker::colorquant))) << "and 'f' again does not";
}

// The loupe stands across the window from the pointer; each of its panels is its quarter's
// picture at the spot under the pointer, each picture pixel a block of 4 x 4, then 8 x 8.
TEST_F(ViewerWindowTest, TheLoupeShowsThePicturesPixelsAtThePointersSpot) {
    const Image plain = coordinatePicture(720, 540);
    ASSERT_TRUE(writePicture(plain));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("dra"));
    ASSERT_TRUE(showsFrame(sceneOf(plain, kAllFour)));
    const std::array<Image, 4> pictures{plain, reducedCopy(plain), reddenedCopy(plain), adaptiveCopy(plain)};
    // Box pixel (100, 80) of the plain quarter at the fitted scale of 1/2: picture pixel (200, 160).
    const int64_t spotX = 200, spotY = 160;
    ASSERT_TRUE(press("l"));
    ASSERT_TRUE(pointTo(kPlainCorner.x + 100, kPlainCorner.y + 80));
    for (const int magnification : {4, 8}) {
        // The box's shorter side holds two panels and three borders, each panel a whole number
        // of blocks; the spot's block stands at the panel's middle.
        const int32_t panel = (kBoxHeight - 3 * kLoupeBorderWidth) / 2 / magnification * magnification;
        const int32_t span = panel / magnification;
        const auto panelCorner = [&](size_t q) {
            const bool right = q == 1 || q == 3, top = q == 0 || q == 1;
            return Corner{kAdaptiveCorner.x + kLoupeBorderWidth + (right ? panel + kLoupeBorderWidth : 0),
                          kAdaptiveCorner.y + kLoupeBorderWidth + (top ? panel + kLoupeBorderWidth : 0)};
        };
        Image frame;
        bool shown = false;
        for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
            ASSERT_TRUE(readFrame(frame));
            const Corner c = panelCorner(0);
            shown = at(frame, c.x + span / 2 * magnification, c.y + span / 2 * magnification) == at(plain, spotX, spotY) &&
                    at(frame, c.x, c.y) == at(plain, spotX - span / 2, spotY - span / 2);
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(shown) << magnification << "x: the loupe's plain panel does not show the spot";
        size_t compared = 0;
        for (size_t q = 0; q < 4; ++q) {
            const Corner c = panelCorner(q);
            for (int32_t py = 0; py < panel; ++py) {
                for (int32_t px = 0; px < panel; ++px) {
                    const int64_t x = spotX - span / 2 + px / magnification, y = spotY - span / 2 + py / magnification;
                    ASSERT_EQ(at(frame, c.x + px, c.y + py), at(pictures[q], x, y))
                        << magnification << "x, quarter " << q << ", panel pixel " << px << "," << py;
                    ++compared;
                }
            }
        }
        EXPECT_EQ(compared, 4u * static_cast<size_t>(panel) * static_cast<size_t>(panel));
        ASSERT_TRUE(press("l"));
    }
    EXPECT_TRUE(showsFrame(sceneOf(plain, kAllFour))) << "a third 'l' puts the loupe away";
}

// With 256 colors every color of the picture has a swatch the pointer finds: pointed at, each
// is framed.
TEST_F(ViewerWindowTest, EverySwatchOfA256ColorStripIsFoundByThePointer) {
    const Image plain = paintSamplePicture();
    ASSERT_TRUE(writePicture(plain));
    ASSERT_TRUE(startViewer());
    Image adaptive;
    std::vector<Pixel> palette;
    ASSERT_TRUE(adaptivePicture(plain, 256, adaptive, palette));
    const std::set<std::tuple<int, int, int>> used = [&] {
        std::set<std::tuple<int, int, int>> colors;
        for (const Pixel& p : adaptive.pixels) colors.emplace(p.red, p.green, p.blue);
        return colors;
    }();
    ASSERT_GT(used.size(), 200u);
    ASSERT_TRUE(press("a++p"));
    const std::vector<Swatch> swatches = stripSwatches(palette, paletteCounts(adaptive, palette), kBoxWidth);
    EXPECT_EQ(swatches.size(), used.size()) << "a swatch for every color drawn";
    const int32_t stripHeight = kBoxHeight / 12;
    const int32_t rows = stripRows(swatches);
    EXPECT_GT(rows, 1) << "256 colors of at least 3 columns need more than one row of 360";
    Image frame;
    // Once the budget's pictures and the strip stand.
    const auto middleOf = [&](const Swatch& swatch) {
        const RowSpan span = stripRowSpan(swatch.row, rows, stripHeight);
        return Corner{kAdaptiveCorner.x + swatch.left + swatch.width / 2, kAdaptiveCorner.y + span.bottom + span.height / 2};
    };
    bool standing = false;
    for (int attempt = 0; attempt < 100 && !standing; ++attempt) {
        ASSERT_TRUE(readFrame(frame));
        standing = std::all_of(swatches.begin(), swatches.end(), [&](const Swatch& swatch) {
            return at(frame, middleOf(swatch).x, middleOf(swatch).y) == palette[swatch.entry];
        });
        if (!standing) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(standing) << "every swatch in its color, where the layout puts it";
    size_t found = 0;
    for (const Swatch& swatch : swatches) {
        const Pixel color = palette[swatch.entry];
        EXPECT_GE(swatch.width, kMinSwatchWidth);
        const int32_t x = middleOf(swatch).x, y = middleOf(swatch).y;
        ASSERT_TRUE(pointTo(x, y));
        // Framed: its left column in the frame's color, its middle in its own.
        bool framed = false;
        for (int attempt = 0; attempt < 60 && !framed; ++attempt) {
            ASSERT_TRUE(readFrame(frame));
            framed = at(frame, kAdaptiveCorner.x + swatch.left, y) != color && at(frame, x, y) == color;
            if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(framed) << "swatch of entry " << swatch.entry << " at " << swatch.left << " row " << swatch.row;
        found += framed ? 1 : 0;
    }
    EXPECT_EQ(found, swatches.size());
}

}  // namespace
