// The captions' words at every width, the folder's order for Space and BackSpace, and the
// 64-color pictures kept as indices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"
#include "viewer/caption_fitting.h"
#include "viewer/indexed_picture.h"
#include "viewer/ruled_picture.h"
#include "viewer/scaled_picture.h"
#include "viewer/picture_folder.h"

using namespace colorquant;

namespace {

// Checks caption wording and fitting, the order of a folder's files, and the pixels shown from
// pictures held in different forms. The caption tests give zoom texts, longest first, to
// captionLines, whose list then goes to firstFitting or fitCaption with a measuring function. Here
// that function counts bytes, so widths can be worked out by hand, with × counting as two in
// UTF-8. The picture tests load one picture in two forms into two ScaledPicture objects, make the
// same calls on both in the same order, and require equal pixels before and after prepare.
int64_t characters(const std::string& text) { return static_cast<int64_t>(text.size()); }

TEST(ZoomTextTest, SaysHowManyPicturePixelsEachScreenPixelShows) {
    const Extent box{360, 270};
    PictureView fitted;
    // 3960 / 360 and 2970 / 270 are both 11, so one screen pixel covers an 11 by 11 block. The
    // front text is the longest wording, the back one the shortest.
    EXPECT_EQ(zoomTexts(fitted, Extent{3960, 2970}, box).front(), "fitted: each screen pixel averages 11 \u00d7 11");
    EXPECT_EQ(zoomTexts(fitted, Extent{3960, 2970}, box).back(), "fit 1/11");
    // The sides need different ratios, 500 / 360 = 1.39 and 350 / 270 = 1.30. The larger one
    // decides, rounded to one decimal, because the smaller would leave the width outside the box.
    EXPECT_EQ(zoomTexts(fitted, Extent{500, 350}, box).back(), "fit 1/1.4");
    EXPECT_EQ(zoomTexts(fitted, Extent{200, 100}, box).front(), "1:1") << "a picture that fits";
    PictureView zoomed;
    zoomed.fitted = false;
    // With fitted off, the scale is two to the power of exponent: 2 enlarges four times, -1
    // halves.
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
    // The line with the blurred figure and the shortest zoom text takes 54 bytes, the next one 39,
    // so that is the first within 40.
    EXPECT_EQ(firstFitting(lines, 40, characters), "64 colors nearest, PSNR 36.78, fit 1/11");
    // The limit is inclusive: "PSNR 36.78" is exactly 10 bytes.
    EXPECT_EQ(firstFitting(lines, 10, characters), "PSNR 36.78");
    EXPECT_EQ(firstFitting(lines, 5, characters), "") << "nothing rather than a cut line";
    // The budget's captions name the grid first: the PSNR is the figure that stays.
    EXPECT_EQ(captionLines("16: grid 1-2-1 middle, 12 colors cut, PSNR 21.30, blurred 22.05", {"fit 1/2"})[3],
              "PSNR 21.30");
}

TEST(CaptionLinesTest, TakeTwoLinesBeforeAFigureGoes) {
    const std::vector<std::string> zoom = {"fitted: each screen pixel averages 11 \u00d7 11", "fitted, 11 \u00d7 11 per pixel",
                                           "fit 1/11"};
    const std::vector<std::string> lines = captionLines("52 colors diffused, PSNR 19.69, blurred 25.10, dE 15.13", zoom);
    // Two lines measured at half a character less each, as a smaller font would.
    const TextWidth narrower = [](const std::string& text) { return characters(text) * 3 / 4; };
    // One line is measured with characters, two with narrower, whose integer division rounds down.
    // At width 50 the shortest line with every figure takes 65 bytes, but the two parts of 56 and
    // 43 bytes measure 42 and 32. At 40 that 42 is too wide, so dE moves down, making a second
    // line of 53 bytes that measures 39. An empty list means that no caption is shown.
    const struct {
        int64_t width;
        std::vector<std::string> expected;
    } cases[] = {
        {200, {"52 colors diffused, PSNR 19.69, blurred 25.10, dE 15.13, fitted: each screen pixel averages 11 \u00d7 11"}},
        {70, {"52 colors diffused, PSNR 19.69, blurred 25.10, dE 15.13, fit 1/11"}},
        // Too narrow for one line with every figure: two, as full as they fit, broken after a comma.
        {50, {"52 colors diffused, PSNR 19.69, blurred 25.10, dE 15.13,", "fitted: each screen pixel averages 11 \u00d7 11"}},
        {40, {"52 colors diffused, PSNR 19.69, blurred 25.10,", "dE 15.13, fitted: each screen pixel averages 11 \u00d7 11"}},
        {30, {"52 colors diffused, PSNR 19.69,", "blurred 25.10, dE 15.13, fit 1/11"}},
        {24, {"52 colors diffused, PSNR 19.69,", "blurred 25.10, dE 15.13, fit 1/11"}},
        // Then the blurred PSNR goes, on one line or two, before the zoom and the PSNR do.
        {22, {"52 colors diffused,", "PSNR 19.69, dE 15.13, fit 1/11"}},
        {20, {"52 colors diffused,", "PSNR 19.69, dE 15.13"}},
        {14, {"PSNR 19.69"}},
        {3, {}},
    };
    // The count passed is that of the zoom texts given to captionLines, which is also how many
    // leading lines keep every figure, here three.
    for (const auto& c : cases)
        EXPECT_EQ(fitCaption(lines, zoom.size(), c.width, characters, narrower), c.expected) << c.width;
    // A null second measure rules out two lines, so the blurred figure goes at a width where the
    // table above keeps it. The line left is exactly 50 bytes.
    EXPECT_EQ(fitCaption(lines, zoom.size(), 50, characters, nullptr),
              (std::vector<std::string>{"52 colors diffused, PSNR 19.69, dE 15.13, fit 1/11"}))
        << "where two lines have no room";
}

TEST(WrapTextTest, BreaksAtSpacesAndLongWordsAtTheEdge) {
    // The first two words take 21 of the 22 bytes; adding " BMP:" would make 26.
    EXPECT_EQ(wrapText("colorquant: ash1.bmp: BMP: cut short", 22, characters),
              (std::vector<std::string>{"colorquant: ash1.bmp:", "BMP: cut short"}));
    // A word longer than the width starts on its own line instead of filling the space after "a",
    // then is cut every 8 bytes.
    EXPECT_EQ(wrapText("a verylongfilename.bmp", 8, characters),
              (std::vector<std::string>{"a", "verylong", "filename", ".bmp"}));
}

TEST(PicturesAroundTest, GoesInLsOrderRoundTheEndsPastHiddenFilesAndFolders) {
    TempFolder folder;
    // The content is no real picture, so the listing has to work from names alone. Each temporary
    // stream closes at the end of its statement, so the files exist before the folder is read.
    for (const char* name : {"b.png", "a.bmp", "c.jpg", ".hidden.bmp"}) std::ofstream(folder.file(name)) << "x";
    std::filesystem::create_directory(folder.file("d-folder"));
    const std::string from = folder.file("b.png").string();
    // True walks forward from b: c, then round the end to a. The starting file comes last, so a
    // caller that tries each in turn returns to it after the others.
    EXPECT_EQ(picturesAround(from, true),
              (std::vector<std::string>{folder.file("c.jpg").string(), folder.file("a.bmp").string(), from}));
    EXPECT_EQ(picturesAround(from, false),
              (std::vector<std::string>{folder.file("a.bmp").string(), folder.file("c.jpg").string(), from}));
    // The folder itself named: its files in the same order, the first to be shown.
    EXPECT_EQ(picturesIn(folder.path().string()),
              (std::vector<std::string>{folder.file("a.bmp").string(), from, folder.file("c.jpg").string()}));
    // A folder that can't be read gives an empty list, not an exception.
    EXPECT_TRUE(picturesIn(folder.file("no-such-folder").string()).empty());
}

}  // namespace

namespace {

// A picture kept as palette indices shows exactly as its RGB form at every scale the view asks for.
TEST(IndexedPictureTest, ShowsAsItsColorsAtEveryScale) {
    const std::vector<Pixel> palette = {Pixel(0, 0, 0), Pixel(255, 0, 0), Pixel(0, 255, 0), Pixel(10, 20, 30)};
    Image rgb;
    // Neither side is a multiple of the box or of a power of two, so shrinking meets partial
    // blocks at the edges.
    rgb.width = 997;
    rgb.height = 601;
    for (int32_t y = 0; y < rgb.height; ++y)
        for (int32_t x = 0; x < rgb.width; ++x) rgb.pixels.push_back(palette[static_cast<size_t>((x * 7 + y * 3 + x * y) % 4)]);
    IndexedPicture indexed;
    // An assertion, because the comparisons below mean nothing without a converted picture.
    ASSERT_TRUE(indexedFrom(rgb, palette, indexed));
    EXPECT_EQ(expanded(indexed).pixels, rgb.pixels);
    Image offPalette = rgb;
    // Pixel 5 of row 0 had index 35 % 4 = 3, the color (10, 20, 30). The near color (1, 2, 3) must
    // be refused, not matched to the closest entry. The same indexed object is used again below,
    // so the refused call must leave it showing the first picture.
    offPalette.pixels[5] = Pixel(1, 2, 3);
    EXPECT_FALSE(indexedFrom(offPalette, palette, indexed)) << "a pixel of no palette color";

    const Extent box{360, 270};
    ScaledPicture fromRgb, fromIndices;
    fromRgb.reset(rgb);
    fromIndices.reset(indexed);
    Image a, b;
    // Before the copies are made: the stand-ins.
    fromRgb.copyShownPart(PictureView{}, box, a);
    fromIndices.copyShownPart(PictureView{}, box, b);
    EXPECT_EQ(a.pixels, b.pixels);
    fromRgb.prepare(box);
    fromIndices.prepare(box);
    for (const int32_t exponent : {-2, -1, 0, 1, 3}) {
        PictureView view;
        view.fitted = false;
        view.exponent = exponent;
        // Odd offsets, so the view does not start on a multiple of 2, 4 or 8.
        view.left = 17;
        view.bottom = 9;
        fromRgb.copyShownPart(view, box, a);
        fromIndices.copyShownPart(view, box, b);
        // Equal pixel lists could still be cut into rows of different lengths, so the width is
        // compared too.
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.pixels, b.pixels) << "at 2^" << exponent;
    }
    // The same fitted view as before prepare, now drawn after the copies are made.
    fromRgb.copyShownPart(PictureView{}, box, a);
    fromIndices.copyShownPart(PictureView{}, box, b);
    EXPECT_EQ(a.pixels, b.pixels) << "fitted";
}

// A picture held as a rule over another shows as the pictures it stands for, at every scale and
// in its stand-ins: here the indexed picture's colors made row by row.
TEST(RuledPictureTest, ShowsAsThePictureItMakesAtEveryScale) {
    const std::vector<Pixel> palette = {Pixel(0, 0, 0), Pixel(255, 0, 0), Pixel(0, 255, 0), Pixel(10, 20, 30)};
    IndexedPicture indexed;
    indexed.width = 499;
    indexed.height = 301;
    indexed.palette = palette;
    for (int32_t y = 0; y < indexed.height; ++y)
        for (int32_t x = 0; x < indexed.width; ++x) indexed.indices.push_back(static_cast<uint8_t>((x * 5 + y * 3 + x * y) % 4));
    // The rule writes count pixels of row y, starting at column x, to out. For y = 2, x = 3 it
    // reads index 2 * 499 + 3 = 1001, whose value is 27 % 4 = 3. It holds indexed by reference, so
    // indexed must outlive every call to the rule.
    RuledPicture ruled{indexed.width, indexed.height, [&indexed](int64_t y, int64_t x, int64_t count, Pixel* out) {
                           for (int64_t i = 0; i < count; ++i)
                               out[i] = indexed.palette[indexed.indices[static_cast<size_t>(y * indexed.width + x + i)]];
                       }};
    EXPECT_TRUE(materialized(ruled).pixels == expanded(indexed).pixels);
    const Extent box{200, 150};
    ScaledPicture fromIndices, fromRule;
    fromIndices.reset(indexed);
    fromRule.reset(ruled);
    fromIndices.prepareStandIn(box);
    fromRule.prepareStandIn(box);
    Image a, b;
    fromIndices.copyShownPart(PictureView{}, box, a);
    fromRule.copyShownPart(PictureView{}, box, b);
    EXPECT_EQ(a.pixels, b.pixels) << "stand-in";
    fromIndices.prepare(box);
    fromRule.prepare(box);
    // At -3 the whole picture is about 62 pixels wide, less than the box, while at 2 it reaches
    // well past it.
    for (const int32_t exponent : {-3, -1, 0, 2}) {
        PictureView view;
        view.fitted = false;
        view.exponent = exponent;
        view.left = 21;
        view.bottom = 11;
        fromIndices.copyShownPart(view, box, a);
        fromRule.copyShownPart(view, box, b);
        EXPECT_EQ(a.width, b.width) << "at 2^" << exponent;
        EXPECT_EQ(a.pixels, b.pixels) << "at 2^" << exponent;
    }
    fromIndices.copyShownPart(PictureView{}, box, a);
    fromRule.copyShownPart(PictureView{}, box, b);
    EXPECT_EQ(a.pixels, b.pixels) << "fitted";
    // Both were prepared for 200 by 150 and are not prepared again, so a changed box must still
    // give equal pixels from what they already hold.
    fromIndices.copyShownPart(PictureView{}, Extent{150, 100}, a);
    fromRule.copyShownPart(PictureView{}, Extent{150, 100}, b);
    EXPECT_EQ(a.pixels, b.pixels) << "a box of another size";
}

}  // namespace
