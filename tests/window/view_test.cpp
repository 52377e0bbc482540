// Pictures larger than their box in a real window: fitted, zoomed with the real wheel, panned
// with real drags, refitted when the window is resized, and all four quarters showing the same
// spot of the picture.
#include <chrono>
#include <functional>
#include <thread>

#include "frame_compare.h"
#include "image/bmp/bmp_encode.h"
#include "sample/sample_picture.h"
#include "scenes.h"
#include "viewer_window.h"

using namespace colorquant;

namespace {

using std::chrono::milliseconds;

const BoxPlace kPlainBox = boxPlace(kPlainCorner, kWindowWidth, kWindowHeight);
const BoxPlace kReducedBox = boxPlace(kReducedCorner, kWindowWidth, kWindowHeight);
const BoxPlace kReddenedBox = boxPlace(kReddenedCorner, kWindowWidth, kWindowHeight);
const BoxPlace kAdaptiveBox = boxPlace(kAdaptiveCorner, kWindowWidth, kWindowHeight);

// Where the plain box stands in a coordinate picture: the picture pixel at the box's
// lower-left corner, and how many screen pixels of its square lie left of and below the box.
struct Spot {
    int32_t x = 0;
    int32_t y = 0;
    int32_t cutX = 0;
    int32_t cutY = 0;
};

// Each picture pixel as a square of magnification screen pixels, the box's lower-left pixel
// standing cut screen pixels into the square of the spot's pixel.
Image magnifiedPart(const Image& picture, const Spot& spot, int32_t magnification) {
    Image shown = filledFrame(kBoxWidth, kBoxHeight, Pixel());
    for (int32_t y = 0; y < kBoxHeight; ++y) {
        for (int32_t x = 0; x < kBoxWidth; ++x) {
            const int32_t px = spot.x + (x + spot.cutX) / magnification;
            const int32_t py = spot.y + (y + spot.cutY) / magnification;
            shown.setPixel(x, y, picture.pixels[static_cast<size_t>(py * picture.width + px)]);
        }
    }
    return shown;
}

// Looks for the place of the picture that the box shows, each picture pixel a square of
// magnification screen pixels; false if there is none.
bool findSpot(const Image& box, const Image& picture, int32_t magnification, Spot& spot) {
    const int32_t across = (kBoxWidth + magnification - 1) / magnification;
    const int32_t up = (kBoxHeight + magnification - 1) / magnification;
    const auto shows = [&](const Spot& candidate) {
        for (int32_t y = 0; y < kBoxHeight; ++y) {
            const int32_t py = candidate.y + (y + candidate.cutY) / magnification;
            for (int32_t x = 0; x < kBoxWidth; ++x) {
                const int32_t px = candidate.x + (x + candidate.cutX) / magnification;
                if (px >= picture.width || py >= picture.height) return false;
                if (!(box.pixels[static_cast<size_t>(y * kBoxWidth + x)] ==
                      picture.pixels[static_cast<size_t>(py * picture.width + px)]))
                    return false;
            }
        }
        return true;
    };
    for (int32_t y = 0; y + up <= picture.height + 1; ++y)
        for (int32_t x = 0; x + across <= picture.width + 1; ++x)
            for (int32_t cutY = 0; cutY < magnification; ++cutY)
                for (int32_t cutX = 0; cutX < magnification; ++cutX)
                    if (shows(Spot{x, y, cutX, cutY})) {
                        spot = Spot{x, y, cutX, cutY};
                        return true;
                    }
    return false;
}

// The frame shows, at a magnification of 1 or more, the same spot of the coordinate picture in
// all four boxes: the plain box a part of the picture with each pixel a sharp square, the
// reduced and reddened boxes exactly their rules applied to the plain box, the adaptive box the
// same part of the 64-color rendering, and white around them. Says where the spot is. Where
// diffused is given, the reduced and adaptive boxes show the same part of those pictures
// instead, which no rule on the plain box gives.
struct Diffused {
    Image reduced;
    Image adaptive;
};
testing::AssertionResult showsOneSpot(const Image& frame, const Image& picture, const Image& adaptive,
                                      int32_t magnification, Spot& spot, const Diffused* diffused = nullptr) {
    const Image plain = boxOf(frame, kPlainBox);
    if (!findSpot(plain, picture, magnification, spot))
        return testing::AssertionFailure() << "the plain box is no part of the picture magnified " << magnification
                                           << " times";
    const struct {
        const char* name;
        Image expected;
        BoxPlace box;
    } boxes[] = {
        {"plain", magnifiedPart(picture, spot, magnification), kPlainBox},
        {"reduced", diffused ? magnifiedPart(diffused->reduced, spot, magnification) : reducedCopy(plain), kReducedBox},
        {"reddened", reddenedCopy(plain), kReddenedBox},
        {"adaptive", magnifiedPart(diffused ? diffused->adaptive : adaptive, spot, magnification), kAdaptiveBox},
    };
    // Nothing outside the boxes: white around the four.
    Image whole = filledFrame(kWindowWidth, kWindowHeight, kWhite);
    for (const auto& box : boxes) {
        const std::string difference = describeDifference(box.expected, boxOf(frame, box.box));
        if (!difference.empty())
            return testing::AssertionFailure() << "the " << box.name << " box at (" << spot.x << ", " << spot.y
                                               << "): " << difference;
        paste(whole, box.expected, box.box.left, box.box.bottom);
    }
    const std::string outside = describeDifference(whole, frame);
    if (!outside.empty()) return testing::AssertionFailure() << "outside the boxes: " << outside;
    return testing::AssertionSuccess();
}

class ViewerViewTest : public ViewerWindowTest {
protected:
    // Reads the window until the check passes on a frame, or fails with the last reason.
    testing::AssertionResult waitForFrame(const std::function<testing::AssertionResult(const Image&)>& check) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        testing::AssertionResult last = testing::AssertionFailure() << "no frame read";
        Image frame;
        while (std::chrono::steady_clock::now() < deadline) {
            if (testing::AssertionResult read = readFrame(frame); !read) return read;
            last = check(frame);
            if (last) return last;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return last;
    }

    // Writes the picture, starts the viewer and shows all four, fitted.
    testing::AssertionResult showsAllFour(const Image& picture) {
        if (testing::AssertionResult written = writePicture(picture); !written) return written;
        if (testing::AssertionResult started = startViewer(); !started) return started;
        if (testing::AssertionResult pressed = press("dra"); !pressed) return pressed;
        return showsFrame(sceneOf(picture, kAllFour));
    }

    testing::AssertionResult showsSpot(const Image& picture, const Image& adaptive, int32_t magnification,
                                       Spot& spot, const Diffused* diffused = nullptr) {
        return waitForFrame([&](const Image& frame) {
            return showsOneSpot(frame, picture, adaptive, magnification, spot, diffused);
        });
    }
};

// 900 x 500 in a box of 360 x 270 is shown at 0.4, so 2.5 picture pixels to a screen pixel.
TEST_F(ViewerViewTest, WheelZoomsAndDragPansAllFourTogether) {
    const Image picture = coordinatePicture(900, 500);
    const Image adaptive = adaptiveCopy(picture);
    ASSERT_TRUE(showsAllFour(picture));
    const Image fitted = sceneOf(picture, kAllFour);

    // Over the reddened box, 100 and 80 pixels into it: at 0.4 that is picture pixel (251, 201).
    // At 1/2 the picture is 250 high, less than the box, so it stands on the box's bottom and
    // row 161 comes under the pointer; at 1:1 the spot under the pointer stays there.
    ASSERT_TRUE(wheel(kReddenedBox.left + 100, kReddenedBox.bottom + 80, 2));
    Spot spot;
    ASSERT_TRUE(showsSpot(picture, adaptive, 1, spot)) << "two steps in from 0.4: 1/2, then 1:1";
    EXPECT_NEAR(spot.x + 100, 251, 1) << "the spot under the pointer stays under it";
    EXPECT_NEAR(spot.y + 80, 161, 1);

    ASSERT_TRUE(wheel(kPlainBox.left + 180, kPlainBox.bottom + 135, 1));
    ASSERT_TRUE(showsSpot(picture, adaptive, 2, spot)) << "one more step: 2 screen pixels a picture pixel";

    // 50 pixels left and 30 up at 2:1 is 25 and 15 picture pixels.
    const Spot before = spot;
    ASSERT_TRUE(drag(kPlainBox.left + 200, kPlainBox.bottom + 100, kPlainBox.left + 150, kPlainBox.bottom + 130));
    EXPECT_TRUE(waitForFrame([&](const Image& frame) {
        testing::AssertionResult same = showsOneSpot(frame, picture, adaptive, 2, spot);
        if (same && (spot.x != before.x + 25 || spot.y != before.y - 15 || spot.cutX != before.cutX ||
                     spot.cutY != before.cutY))
            return testing::AssertionFailure() << "the view moved from (" << before.x << ", " << before.y << ") to ("
                                               << spot.x << ", " << spot.y << ")";
        return same;
    }));

    // Far right and down, in strokes that stay inside the window: the view stops at the
    // picture's left and top edges.
    for (int stroke = 0; stroke < 4; ++stroke)
        ASSERT_TRUE(drag(kReddenedBox.left + 10, kPlainBox.bottom + 250, kReducedBox.left + 300, kReddenedBox.bottom + 10));
    ASSERT_TRUE(waitForFrame([&](const Image& frame) {
        testing::AssertionResult same = showsOneSpot(frame, picture, adaptive, 2, spot);
        if (same && (spot.x != 0 || spot.cutX != 0 || spot.y + kBoxHeight / 2 != picture.height))
            return testing::AssertionFailure() << "not at the upper-left corner yet: (" << spot.x << ", " << spot.y << ")";
        return same;
    }));

    // Out: 1:1, 1/2, the fit, and a fourth step that does nothing.
    ASSERT_TRUE(wheel(kAdaptiveBox.left + 20, kAdaptiveBox.bottom + 20, -4));
    EXPECT_TRUE(showsFrame(fitted));
}

// The zoomed figure of the README: the bundled sample picture, two clicks in over the plain box
// at 250 and 120 pixels into it.
TEST_F(ViewerViewTest, SampleZoomedFourTimesShowsTheSameSpotInAllFour) {
    const Image picture = paintSamplePicture();
    const Image adaptive = adaptiveCopy(picture);
    ASSERT_TRUE(showsAllFour(picture));
    ASSERT_TRUE(wheel(kPlainBox.left + 250, kPlainBox.bottom + 120, 2));
    Spot spot;
    ASSERT_TRUE(showsSpot(picture, adaptive, 4, spot));
    EXPECT_NEAR(spot.x + (250 + spot.cutX) / 4, 250, 1) << "the spot under the pointer stays under it";
    EXPECT_NEAR(spot.y + (120 + spot.cutY) / 4, 120, 1);
}

TEST_F(ViewerViewTest, ClosestStepIsSixteenAndAPictureThatFitsZoomsFromOneToOne) {
    const Image picture = coordinatePicture(300, 200);
    const Image adaptive = adaptiveCopy(picture);
    ASSERT_TRUE(showsAllFour(picture));
    const Image shown = sceneOf(picture, kAllFour);
    ASSERT_TRUE(wheel(kPlainBox.left + 5, kPlainBox.bottom + 5, -1));
    ASSERT_TRUE(keepsFrame(shown, milliseconds(200))) << "out from a picture shown 1:1 does nothing";
    // Two steps past 16 do nothing either.
    ASSERT_TRUE(wheel(kPlainBox.left + 150, kPlainBox.bottom + 100, 6));
    Spot spot;
    ASSERT_TRUE(showsSpot(picture, adaptive, 16, spot));
    ASSERT_TRUE(wheel(kPlainBox.left + 150, kPlainBox.bottom + 100, -1));
    EXPECT_TRUE(showsSpot(picture, adaptive, 8, spot));
    ASSERT_TRUE(wheel(kPlainBox.left + 150, kPlainBox.bottom + 100, -3));
    EXPECT_TRUE(showsFrame(shown)) << "back at 1:1, the picture as it was";
}

// With 'f' the two 64-color quarters no longer follow from the plain one, yet show the same
// spot at the same scale; 'f' again keeps the view.
TEST_F(ViewerViewTest, DiffusedQuartersZoomAndPanWithTheOthers) {
    const Image picture = coordinatePicture(900, 500);
    const Image adaptive = adaptiveCopy(picture);
    const Diffused diffused{reducedDiffusedCopy(picture), adaptiveDiffusedCopy(picture)};
    ASSERT_TRUE(showsAllFour(picture));
    ASSERT_TRUE(press("f"));
    ASSERT_TRUE(showsFrame(sceneOf(picture, kAllFourDiffused)));
    // From 0.4 to 1/2, then 1:1, about the middle of the plain box.
    ASSERT_TRUE(wheel(kPlainBox.left + 180, kPlainBox.bottom + 135, 2));
    Spot spot;
    ASSERT_TRUE(showsSpot(picture, adaptive, 1, spot, &diffused)) << "1:1 with diffusion";
    ASSERT_TRUE(drag(kPlainBox.left + 200, kPlainBox.bottom + 100, kPlainBox.left + 150, kPlainBox.bottom + 130));
    const Spot before = spot;
    ASSERT_TRUE(waitForFrame([&](const Image& frame) {
        testing::AssertionResult same = showsOneSpot(frame, picture, adaptive, 1, spot, &diffused);
        if (same && (spot.x != before.x + 50 || spot.y != before.y - 30))
            return testing::AssertionFailure() << "the view did not follow the drag";
        return same;
    }));
    const Spot dragged = spot;
    ASSERT_TRUE(press("f"));
    ASSERT_TRUE(showsSpot(picture, adaptive, 1, spot)) << "nearest colors at the same view";
    EXPECT_EQ(spot.x, dragged.x);
    EXPECT_EQ(spot.y, dragged.y);
}

struct ResizeCase {
    const char* name;
    int32_t pictureWidth;
    int32_t pictureHeight;
    int32_t windowWidth;
    int32_t windowHeight;
};

void PrintTo(const ResizeCase& resizeCase, std::ostream* out) { *out << resizeCase.name; }

class ViewerResizeTest : public ViewerViewTest, public testing::WithParamInterface<ResizeCase> {};

TEST_P(ViewerResizeTest, RefitsEachPictureInItsNewBox) {
    const ResizeCase& resizeCase = GetParam();
    const Image picture = gridPicture(resizeCase.pictureWidth, resizeCase.pictureHeight);
    ASSERT_TRUE(showsAllFour(picture));
    ASSERT_TRUE(resize(resizeCase.windowWidth, resizeCase.windowHeight));
    EXPECT_TRUE(showsFrame(sceneOf(picture, kAllFour, resizeCase.windowWidth, resizeCase.windowHeight)));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ViewerResizeTest,
    testing::Values(
        // Boxes of 450 x 315: shown at 1/2, exactly a halving.
        ResizeCase{"LargerWindowShowsMore", 900, 500, 1000, 700},
        // Boxes of 225 x 180, the width limits: 0.25.
        ResizeCase{"SmallerWindowShrinksMore", 900, 500, 500, 400},
        // Shown 1:1 at first, larger than the new boxes of 144 x 315.
        ResizeCase{"NarrowWindowShrinksAPictureThatFitted", 300, 200, 321, 701},
        // Tall pictures are limited by the height: 81 x 270 in an 800 x 600 window first.
        ResizeCase{"TallPicture", 300, 1000, 1024, 768}),
    [](const testing::TestParamInfo<ResizeCase>& param) { return std::string(param.param.name); });

TEST_F(ViewerViewTest, ReloadKeepsTheViewOfAPictureOfTheSameSize) {
    const Image picture = coordinatePicture(900, 500);
    ASSERT_TRUE(showsAllFour(picture));
    ASSERT_TRUE(wheel(kPlainBox.left + 300, kPlainBox.bottom + 200, 2));
    Spot before;
    ASSERT_TRUE(showsSpot(picture, adaptiveCopy(picture), 1, before));

    // The same picture upside down: the same size, so the same spot of the file stays in view.
    Image flipped = picture;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            flipped.pixels[static_cast<size_t>(y * picture.width + x)] =
                picture.pixels[static_cast<size_t>((picture.height - 1 - y) * picture.width + x)];
    ASSERT_TRUE(writePicture(flipped));
    ASSERT_TRUE(press("i"));
    Image expected = sceneOf(picture, kAllFour);
    const Image fullBox = partOf(flipped, before.x, before.y, kBoxWidth, kBoxHeight);
    const Image flippedAdaptive = adaptiveCopy(flipped);
    const struct {
        Image shown;
        BoxPlace box;
    } boxes[] = {
        {fullBox, kPlainBox},
        {reducedCopy(fullBox), kReducedBox},
        {reddenedCopy(fullBox), kReddenedBox},
        {partOf(flippedAdaptive, before.x, before.y, kBoxWidth, kBoxHeight), kAdaptiveBox},
    };
    for (const auto& box : boxes) paste(expected, box.shown, box.box.left, box.box.bottom);
    ASSERT_TRUE(showsFrame(expected));

    // Another size starts at the fitted view again.
    const Image other = coordinatePicture(700, 600);
    ASSERT_TRUE(writePicture(other));
    ASSERT_TRUE(press("i"));
    EXPECT_TRUE(showsFrame(sceneOf(other, kAllFour)));
}

}  // namespace
