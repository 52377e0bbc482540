// The captions' words at every width, and the folder's order for Space and BackSpace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"
#include "viewer/caption_fitting.h"
#include "viewer/picture_folder.h"

using namespace colorquant;

namespace {

// These tests cover the zoom's wording from longest to shortest, the order in which a caption
// gives up its parts, the wrapping of text, and the order of a folder's pictures. The fitting
// functions take the measure of a text as a parameter; this one counts a unit per byte, so the
// widths below can be checked by counting and need no font.
int64_t characters(const std::string& text) { return static_cast<int64_t>(text.size()); }

TEST(ZoomTextTest, SaysHowManyPicturePixelsEachScreenPixelShows) {
    // The box makes the ratios easy to follow: 3960/360 and 2970/270 are both 11. For 500 x 350
    // they are about 1.39 and 1.30, and the larger one decides, shown as 1.4.
    const Extent box{360, 270};
    PictureView fitted;
    EXPECT_EQ(zoomTexts(fitted, Extent{3960, 2970}, box).front(), "fitted: each screen pixel averages 11 \u00d7 11");
    EXPECT_EQ(zoomTexts(fitted, Extent{3960, 2970}, box).back(), "fit 1/11");
    EXPECT_EQ(zoomTexts(fitted, Extent{500, 350}, box).back(), "fit 1/1.4");
    EXPECT_EQ(zoomTexts(fitted, Extent{200, 100}, box).front(), "1:1") << "a picture that fits";
    PictureView zoomed;
    zoomed.fitted = false;
    // The exponent is a power of two: 2 gives 4 times, -1 gives one half.
    zoomed.exponent = 2;
    EXPECT_EQ(zoomTexts(zoomed, Extent{3960, 2970}, box).front(), "4\u00d7");
    zoomed.exponent = -1;
    EXPECT_EQ(zoomTexts(zoomed, Extent{3960, 2970}, box).front(), "1/2: each screen pixel averages 2 \u00d7 2");
}

TEST(CaptionLinesTest, ShortenInTheStatedOrder) {
    const std::vector<std::string> zoom = {"fitted: each screen pixel averages 11 \u00d7 11", "fitted, 11 \u00d7 11 per pixel",
                                           "fit 1/11"};
    const std::vector<std::string> lines = captionLines("64 colors nearest, PSNR 36.78, blurred 40.42", zoom);
    const std::vector<std::string> expected = {
        "64 colors nearest, PSNR 36.78, blurred 40.42, fitted: each screen pixel averages 11 \u00d7 11",
        "64 colors nearest, PSNR 36.78, blurred 40.42, fitted, 11 \u00d7 11 per pixel",
        "64 colors nearest, PSNR 36.78, blurred 40.42, fit 1/11",
        "64 colors nearest, PSNR 36.78, fit 1/11",
        "64 colors nearest, PSNR 36.78",
        "PSNR 36.78",
        "64 colors nearest"};
    EXPECT_EQ(lines, expected);
    // This line is 39 characters long; the one before it, with the blurred PSNR, has 54. In the
    // next check the text is exactly 10 long, so a line as wide as the limit still fits.
    EXPECT_EQ(firstFitting(lines, 40, characters), "64 colors nearest, PSNR 36.78, fit 1/11");
    EXPECT_EQ(firstFitting(lines, 10, characters), "PSNR 36.78");
    EXPECT_EQ(firstFitting(lines, 5, characters), "") << "nothing rather than a cut line";
}

TEST(WrapTextTest, BreaksAtSpacesAndLongWordsAtTheEdge) {
    // The first line takes 21 of the 22 places, and the next word would bring it to 26.
    EXPECT_EQ(wrapText("colorquant: ash1.bmp: BMP: cut short", 22, characters),
              (std::vector<std::string>{"colorquant: ash1.bmp:", "BMP: cut short"}));
    // The long word starts on a line of its own instead of filling up the one with "a", and is
    // then cut every 8 characters.
    EXPECT_EQ(wrapText("a verylongfilename.bmp", 8, characters),
              (std::vector<std::string>{"a", "verylong", "filename", ".bmp"}));
}

TEST(PicturesAroundTest, GoesInLsOrderRoundTheEndsPastHiddenFilesAndFolders) {
    TempFolder folder;
    for (const char* name : {"b.png", "a.bmp", "c.jpg", ".hidden.bmp"}) std::ofstream(folder.file(name)) << "x";
    std::filesystem::create_directory(folder.file("d-folder"));
    const std::string from = folder.file("b.png").string();
    // In name order the pictures are a.bmp, b.png and c.jpg. Going on from b.png wraps past the
    // end to a.bmp, and the starting picture itself comes last in both directions.
    EXPECT_EQ(picturesAround(from, true),
              (std::vector<std::string>{folder.file("c.jpg").string(), folder.file("a.bmp").string(), from}));
    EXPECT_EQ(picturesAround(from, false),
              (std::vector<std::string>{folder.file("a.bmp").string(), folder.file("c.jpg").string(), from}));
}

}  // namespace
