// The lesson's views in the real window: the palettes 'k' walks on a picture worked out by
// hand, the ditherings 'o' walks on both palette quarters, the loupe's pixels against the
// pictures at the pointer's spot, and every swatch of a 256-color strip under the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "frame_compare.h"
#include "image/bmp/bmp_encode.h"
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

namespace {

bool dark(Pixel p) { return p.red < 96 && p.green < 96 && p.blue < 96; }
bool helpBlue(Pixel p) { return p.blue > 100 && p.red < 90 && p.green < 90; }

// The heights of the runs of rows of a frame's part [x0, x1) x [y0, y1) that hold ink.
std::vector<int32_t> inkRuns(const Image& frame, int32_t x0, int32_t x1, int32_t y0, int32_t y1, bool (*ink)(Pixel)) {
    std::vector<int32_t> runs;
    int32_t run = 0;
    for (int32_t y = y0; y < y1; ++y) {
        bool any = false;
        for (int32_t x = x0; x < x1 && !any; ++x) any = ink(at(frame, x, y));
        if (any) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    if (run > 0) runs.push_back(run);
    return runs;
}

struct TextSizeCase {
    const char* name;
    int32_t width, height;
};

void PrintTo(const TextSizeCase& sizeCase, std::ostream* out) { *out << sizeCase.name; }

class ViewerTextSizeTest : public ViewerWindowTest, public testing::WithParamInterface<TextSizeCase> {};

// Every text grows with the window by one rule, capitals and figures a 54th of its height (11
// pixels at 600, 20 at 1080): the figures of a caption, of the curve's axis, the help's keys.
TEST_P(ViewerTextSizeTest, TextsFollowTheWindowsHeight) {
    const TextSizeCase& size = GetParam();
    const int32_t rule = std::max(9, size.height / 54);
    const Image plain = paintSamplePicture();
    ASSERT_TRUE(writePicture(plain));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(resize(size.width, size.height));
    ASSERT_TRUE(press("drac"));
    Image frame;
    const BoxPlace box = boxPlace(kPlainCorner, size.width, size.height);
    const BoxPlace below = boxPlace(kReddenedCorner, size.width, size.height);
    // The caption's first figures: "360 x 270 pixels, ..." in the margin under the plain box.
    const auto captionFigures = [&]() -> int32_t {
        int32_t first = -1;
        for (int32_t x = box.left; x < box.left + box.width && first < 0; ++x)
            for (int32_t y = below.bottom + below.height; y < box.bottom && first < 0; ++y)
                if (dark(at(frame, x, y))) first = x;
        if (first < 0) return 0;
        const std::vector<int32_t> runs =
            inkRuns(frame, first, first + rule * 3 / 2, below.bottom + below.height, box.bottom, dark);
        return runs.size() == 1 ? runs.front() : 0;
    };
    int32_t figures = 0;
    for (int attempt = 0; attempt < 50 && figures == 0; ++attempt) {
        ASSERT_TRUE(settledFrame(frame));
        figures = captionFigures();
    }
    EXPECT_GE(figures, rule) << "the caption's figures";
    EXPECT_LE(figures, rule + rule / 4 + 1) << "the caption's figures";

    // The curve's numbers of dB, left of its axis in the lower-right box.
    // The frame that still holds still from before 'g' is not the curve's (a loaded machine may
    // take longer than a settling read to draw it).
    const Image beforeCurve = frame;
    ASSERT_TRUE(press("g"));
    const BoxPlace curve = boxPlace(kAdaptiveCorner, size.width, size.height);
    // The curve is drawn budget by budget, with words in the box while it is made: its numbers
    // are read from a frame that stays the same for a second, once every budget is in.
    int32_t tallest = 0;
    Image previous;
    for (int attempt = 0; attempt < 60; ++attempt) {
        ASSERT_TRUE(settledFrame(frame));
        const bool stayed = frame.pixels == previous.pixels;
        previous = frame;
        if (frame.pixels == beforeCurve.pixels || !stayed) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            continue;
        }
        const std::vector<int32_t> runs =
            inkRuns(frame, curve.left, curve.left + rule * 3, curve.bottom + 3 * rule, curve.bottom + curve.height, dark);
        if (runs.size() >= 3) {
            tallest = *std::max_element(runs.begin(), runs.end());
            break;
        }
    }
    EXPECT_GE(tallest, rule) << "the curve's numbers";
    EXPECT_LE(tallest, rule + rule / 4 + 1) << "the curve's numbers";

    // The help's keys, in blue, a line each: "d" is as tall as a capital, "h, ? or F1" reaches
    // from a capital down past the comma.
    ASSERT_TRUE(press("h"));
    ASSERT_TRUE(settledFrame(frame));
    const std::vector<int32_t> keys = inkRuns(frame, 0, size.width / 3, 0, size.height, helpBlue);
    ASSERT_GT(keys.size(), 10u);
    const int32_t tallestKey = *std::max_element(keys.begin(), keys.end());
    EXPECT_GE(tallestKey, rule) << "the help's keys";
    EXPECT_LE(tallestKey, 2 * rule) << "the help's keys";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ViewerTextSizeTest,
                         testing::Values(TextSizeCase{"Usual800x600", 800, 600}, TextSizeCase{"Projector1920x1080", 1920, 1080}),
                         [](const testing::TestParamInfo<TextSizeCase>& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// 'f', 'o' and 'k' keep the pictures shown until the new ones replace them: every frame read
// meanwhile shows in each box the picture before or the one after, never a box left blank or
// saying it works, nor a quick stand-in before the fitted copy.
TEST_F(ViewerWindowTest, NewDrawingsReplaceTheLastPicturesWithoutABlankFrame) {
    const Image picture = gridPicture(1600, 1200);
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("dra"));
    const Image nearest = sceneOf(picture, kAllFour);
    ASSERT_TRUE(showsFrame(nearest));
    const Image white = sceneOf(picture, {false, true, false});
    const auto fitted = [&](const IndexedPicture& shown, Corner corner, Image frame) {
        const BoxPlace box = boxPlace(corner, kWindowWidth, kWindowHeight);
        const Image copy = fittedCopy(expanded(shown), box.width, box.height);
        return withBox(std::move(frame), corner, copy);
    };
    const Image bayer = fitted(makerDrawn(picture, 64, PaletteMaker::colorquant, Dithering::bayer4), kAdaptiveCorner,
                               fitted(gridDrawn(picture, 64, GridLevels::cut, Dithering::bayer4), kReducedCorner, white));
    const Image diffused = sceneOf(picture, kAllFourDiffused);
    const struct {
        const char* keys;
        const Image* before;
        const Image* after;
    } steps[] = {{"f", &nearest, &diffused}, {"f", &diffused, &nearest}, {"o", &nearest, &bayer}};
    for (const auto& step : steps) {
        ASSERT_TRUE(press(step.keys));
        Image frame;
        bool replaced = false;
        for (int attempt = 0; attempt < 400 && !replaced; ++attempt) {
            ASSERT_TRUE(readFrame(frame));
            replaced = describeDifference(*step.after, frame).empty();
            // Each box on its own shows the picture before or the one after.
            for (const Corner corner : {kPlainCorner, kReducedCorner, kReddenedCorner, kAdaptiveCorner}) {
                const BoxPlace box = boxPlace(corner, kWindowWidth, kWindowHeight);
                const Image shown = boxOf(frame, box);
                ASSERT_TRUE(describeDifference(boxOf(*step.before, box), shown).empty() ||
                            describeDifference(boxOf(*step.after, box), shown).empty())
                    << "'" << step.keys << "': the box at " << corner.x << ", " << corner.y << " shows neither";
            }
        }
        EXPECT_TRUE(replaced) << step.keys;
    }
}

// A folder named at start shows its first picture, passing over files no loader reads, and
// Space then walks that folder; a file passed over is named in the window with the reason.
TEST_F(ViewerWindowTest, AFolderNamedAtStartShowsItsFirstPictureAndSpaceSaysWhatItPassedOver) {
    const Image b = gridPicture(30, 20, 1), d = gridPicture(24, 16, 2);
    std::filesystem::create_directory(folder() / "class");
    ASSERT_TRUE(writeFile("class/a.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}));
    ASSERT_TRUE(writeFile("class/b.bmp", encodeBmp24(b)));
    ASSERT_TRUE(writeFile("class/c.bmp", {'B', 'M'}));
    ASSERT_TRUE(writeFile("class/d.bmp", encodeBmp24(d)));
    ASSERT_TRUE(writePicture(gridPicture(40, 30, 3)));  // the parent's picture, never shown
    ASSERT_TRUE(startViewer({"class"}));
    // The note panel along the window's bottom, the light yellow of the window's notes.
    const auto noted = [](const Image& frame) { return at(frame, 1, 1) == Pixel(205, 250, 255); };
    Image frame;
    bool first = false;
    for (int attempt = 0; attempt < 100 && !first; ++attempt) {
        ASSERT_TRUE(readFrame(frame));
        first = noted(frame) && at(frame, kPlainCorner.x + 1, kPlainCorner.y + 1) == at(b, 1, 1);
        if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(first) << "b.bmp shown, and a note of a.bmp passed over";
    EXPECT_NE(viewerStderr().find("a.bmp"), std::string::npos) << viewerStderr();
    ASSERT_TRUE(press(" "));
    bool seen = false;
    for (int attempt = 0; attempt < 100 && !seen; ++attempt) {
        ASSERT_TRUE(readFrame(frame));
        seen = noted(frame) && at(frame, kPlainCorner.x + 1, kPlainCorner.y + 1) == at(d, 1, 1);
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(seen) << "d.bmp shown, and a note of c.bmp passed over";
    EXPECT_NE(viewerStderr().find("c.bmp"), std::string::npos) << viewerStderr();
    ASSERT_TRUE(press(" "));
    bool round = false;
    for (int attempt = 0; attempt < 100 && !round; ++attempt) {
        ASSERT_TRUE(readFrame(frame));
        round = at(frame, kPlainCorner.x + 1, kPlainCorner.y + 1) == at(b, 1, 1);
        if (!round) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(round) << "round the folder's end, past a.bmp, to b.bmp, not to the parent's ash1.bmp";
}

}  // namespace

namespace {

// F11 makes the window full screen (the X server's whole screen, 2048 x 1280 here) with the
// layout and the text of that size, and F11 again brings back the 800 x 600 it had.
TEST_F(ViewerWindowTest, F11GoesFullScreenAndBack) {
    const Image plain = paintSamplePicture();
    ASSERT_TRUE(writePicture(plain));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(showsFrame(sceneOf(plain, kPlainOnly)));
    const auto placedAt = [&](int width, int height) {
        WindowPlace place;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (windowPlace(place) && place.width == width && place.height == height) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    ASSERT_TRUE(press("\x07"));
    EXPECT_TRUE(placedAt(2048, 1280)) << "full screen";
    EXPECT_TRUE(showsFrame(sceneOf(plain, kPlainOnly, 2048, 1280))) << "the boxes of the whole screen";
    ASSERT_TRUE(press("\x07"));
    EXPECT_TRUE(placedAt(kWindowWidth, kWindowHeight)) << "back to the window's size";
    EXPECT_TRUE(showsFrame(sceneOf(plain, kPlainOnly)));
}

}  // namespace
