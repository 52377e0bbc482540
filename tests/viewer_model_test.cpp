// What the window shows, worked out without a window: the command line, the messages, the
// pipeline of pictures the window runs, their captions, the shrunk copies and the zoom steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "image/bmp/bmp_encode.h"
#include "image/failure.h"
#include "sample/sample_picture.h"
#include "support/painted_picture.h"
#include "support/temp_folder.h"
#include "viewer/blurred_error.h"
#include "viewer/command_line.h"
#include "viewer/load_messages.h"
#include "viewer/indexed_picture.h"
#include "viewer/picture_captions.h"
#include "viewer/picture_scaling.h"
#include "viewer/picture_pipeline.h"
#include "viewer/picture_view.h"
#include "viewer/ruled_picture.h"
#include "viewer/scaled_picture.h"

using namespace colorquant;

namespace {

Image pictureOf(int32_t width, int32_t height, const std::vector<Pixel>& pixels) {
    Image picture;
    picture.width = width;
    picture.height = height;
    picture.pixels = pixels;
    return picture;
}

struct CommandLineCase {
    std::vector<std::string> arguments;  // after the program's name
    std::vector<std::string> toolkit;    // handed to glutInit after the program's name
    std::vector<std::string> pictures;
};

TEST(CommandLineTest, SplitsTheToolkitsOptionsFromThePictures) {
    const CommandLineCase cases[] = {
        {{}, {}, {}},
        {{"photo.bmp"}, {"photo.bmp"}, {"photo.bmp"}},
        {{"-display", ":1", "-sync", "photo.bmp", "-geometry", "10x10"},
         {"-display", ":1", "-sync", "photo.bmp", "-geometry", "10x10"},
         {"photo.bmp"}},
        // A value of the toolkit's option is not a picture, even when it looks like a file.
        {{"-display", "a.bmp"}, {"-display", "a.bmp"}, {}},
        {{"--", "-odd-name.bmp"}, {}, {"-odd-name.bmp"}},
        {{"-iconic", "--", "-sync", "--"}, {"-iconic"}, {"-sync", "--"}},
        {{"a.bmp", "--", "b.bmp"}, {"a.bmp"}, {"a.bmp", "b.bmp"}},
        {{"-unknown"}, {"-unknown"}, {"-unknown"}},
    };
    for (const CommandLineCase& c : cases) {
        std::vector<std::string> strings = {"colorquant"};
        strings.insert(strings.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for (std::string& s : strings) argv.push_back(s.data());
        const CommandLine line = splitCommandLine(static_cast<int>(argv.size()), argv.data());
        std::vector<std::string> toolkit(line.toolkitArguments.begin() + 1, line.toolkitArguments.end());
        EXPECT_EQ(std::string(line.toolkitArguments.front()), "colorquant");
        EXPECT_EQ(toolkit, c.toolkit) << testing::PrintToString(c.arguments);
        EXPECT_EQ(std::vector<std::string>(line.pictures.begin(), line.pictures.end()), c.pictures)
            << testing::PrintToString(c.arguments);
    }
}

TEST(LoadMessagesTest, NamesTheFileWithItsControlCharactersEscaped) {
    EXPECT_EQ(printableText("my photo.bmp"), "my photo.bmp");
    EXPECT_EQ(printableText("a\tb\nc\rd\x1b[2Je\x7f\x01.bmp"), "a\\tb\\nc\\rd\\x1b[2Je\\x7f\\x01.bmp");
    EXPECT_EQ(printableText("gr\xc3\xbcn.bmp"), "gr\xc3\xbcn.bmp") << "bytes of UTF-8 names stay";
    EXPECT_EQ(loadFailureLine("x\n.bmp", Failure::truncated("BMP")),
              "colorquant: x\\n.bmp: BMP: cut short\n");
}

// The window's own pipeline, as its load and diffusion jobs run it: the steps it hands on.
class PicturePipelineTest : public testing::Test {
protected:
    void SetUp() override { file_ = folder_.file("pipeline.bmp"); }

    std::vector<PictureStep> read(bool newPicture = false) {
        std::vector<PictureStep> steps;
        readPictures({file_.string()}, newPicture, [&steps](PictureStep step) { steps.push_back(std::move(step)); });
        return steps;
    }

    TempFolder folder_;
    std::filesystem::path file_;
};

std::vector<PictureStep::What> whatOf(const std::vector<PictureStep>& steps) {
    std::vector<PictureStep::What> what;
    for (const PictureStep& step : steps) what.push_back(step.what);
    return what;
}

TEST_F(PicturePipelineTest, EveryPictureEqualsItsOwnLoader) {
    ASSERT_TRUE(writeBmp24(file_.c_str(), paintSamplePicture()));
    using What = PictureStep::What;
    std::vector<PictureStep> steps = read();
    ASSERT_EQ(whatOf(steps), (std::vector<What>{What::read, What::made, What::made, What::made, What::nearestDone}));
    EXPECT_EQ(steps[0].file, file_.string());
    std::array<std::optional<Image>, kKinds> made;
    std::array<std::string, kKinds> figures;
    std::vector<Pixel> palette;
    const auto take = [&](const PictureStep& step) {
        for (const MadePiece& piece : step.pieces) {
            if (piece.picture) made[piece.kind] = *piece.picture;
            if (piece.indexed) made[piece.kind] = expanded(*piece.indexed);
            if (piece.ruled) made[piece.kind] = materialized(*piece.ruled);
            if (piece.kind == kAdaptive && piece.indexed) palette = piece.indexed->palette;
            if (piece.figures) figures[piece.kind] = *piece.figures;
        }
    };
    for (const PictureStep& step : steps) take(step);
    ASSERT_TRUE(made[kPlain]);
    std::vector<PictureStep> diffused;
    diffusePictures(*made[kPlain], palette, [&diffused](PictureStep step) { diffused.push_back(std::move(step)); });
    ASSERT_EQ(whatOf(diffused), std::vector<What>{What::diffusionDone});
    take(diffused[0]);

    Image plain, reduced, reddened, adaptive, reducedDiffused, adaptiveDiffused;
    ASSERT_EQ(plain.loadTrueColor(file_.c_str()), 0);
    ASSERT_EQ(reduced.loadReduced(file_.c_str()), 0);
    ASSERT_EQ(reddened.loadReddened(file_.c_str()), 0);
    ASSERT_EQ(adaptive.loadAdaptive(file_.c_str(), kAdaptiveColors), 0);
    ASSERT_EQ(reducedDiffused.loadReducedDithered(file_.c_str()), 0);
    ASSERT_EQ(adaptiveDiffused.loadDithered(file_.c_str(), kAdaptiveColors), 0);
    const struct {
        Kind kind;
        const Image& loaded;
        std::string figuresPart;  // what the caption says of the picture
    } pairs[] = {{kPlain, plain, std::to_string(kSampleWidth) + " x " + std::to_string(kSampleHeight) + " pixels, "},
                 {kReduced, reduced, " cut, PSNR"},
                 {kReddened, reddened, "pixels changed"},
                 {kAdaptive, adaptive, " nearest, PSNR"},
                 {kReducedDiffused, reducedDiffused, " diffused, PSNR"},
                 {kAdaptiveDiffused, adaptiveDiffused, " diffused, PSNR"}};
    for (const auto& pair : pairs) {
        ASSERT_TRUE(made[pair.kind]) << pair.kind;
        EXPECT_EQ(made[pair.kind]->width, pair.loaded.width) << pair.kind;
        EXPECT_EQ(made[pair.kind]->height, pair.loaded.height) << pair.kind;
        EXPECT_TRUE(made[pair.kind]->pixels == pair.loaded.pixels) << pair.kind;
        EXPECT_NE(figures[pair.kind].find(pair.figuresPart), std::string::npos) << figures[pair.kind];
    }
    EXPECT_FALSE(made[kReducedDiffused]->pixels == made[kReduced]->pixels);
    EXPECT_FALSE(made[kAdaptiveDiffused]->pixels == made[kAdaptive]->pixels);
}

TEST_F(PicturePipelineTest, AFileThatDoesNotLoadHandsItsReasonAndNoPicture) {
    using What = PictureStep::What;
    const std::vector<PictureStep> steps = read();
    ASSERT_EQ(whatOf(steps), std::vector<What>{What::failed});
    EXPECT_EQ(steps[0].file, file_.string());
    EXPECT_NE(steps[0].failure.kind, FailureKind::none);
    EXPECT_TRUE(steps[0].pieces.empty());
    // Going through a folder, a file that does not load is passed over: nothing else to show.
    EXPECT_EQ(whatOf(read(true)), std::vector<What>{What::nothingElse});
}

TEST(PictureCaptionsTest, CountsColorsChangesAndError) {
    // Blue, green, red as Pixel takes them: a grey, a green that reddening changes, a red.
    const Image plain = pictureOf(3, 1, {Pixel(100, 100, 100), Pixel(10, 200, 30), Pixel(0, 0, 255)});
    const Image reduced = pictureOf(3, 1, {Pixel(64, 64, 64), Pixel(0, 192, 0), Pixel(0, 0, 192)});
    const Image reddened = pictureOf(3, 1, {Pixel(100, 100, 100), Pixel(10, 10, 30), Pixel(0, 0, 255)});
    // Squared error of the reduced one: 3 * 36^2 + 10^2 + 8^2 + 30^2 + 63^2 = 8921 over 9
    // channels: PSNR = 10 log10(255^2 * 9 / 8921) = 18.17 dB; blurred, 665.64 a channel,
    // 19.90 dB (numpy, mirrored edges); mean CIEDE2000 of the three pairs 9.40 (numpy, after
    // the published formula).
    EXPECT_EQ(plainCaption(plain), "3 x 1 pixels, 3 colors");
    EXPECT_EQ(mappedCaption(reduced, plain, "cut"), "3 colors cut, PSNR 18.17, blurred 19.90, dE 9.40");
    EXPECT_EQ(reddenedCaption(reddened, plain), "1 pixel changed");
    EXPECT_EQ(mappedCaption(plain, plain, "nearest"), "3 colors nearest, identical");

    // The diffused ones say so, the same figures from the same pictures.
    EXPECT_EQ(mappedCaption(reduced, plain, "diffused"), "3 colors diffused, PSNR 18.17, blurred 19.90, dE 9.40");
    EXPECT_EQ(mappedCaption(plain, plain, "diffused"), "3 colors diffused, identical");

    const Image black = pictureOf(3, 1, {Pixel(0, 0, 0), Pixel(0, 0, 0), Pixel(0, 0, 0)});
    const std::string cut = mappedCaption(black, plain, "cut");
    EXPECT_EQ(cut.substr(0, 15), "1 color cut, PS");
    EXPECT_EQ(cut.substr(cut.size() - 10), ", dE 48.64");
    EXPECT_EQ(reddenedCaption(plain, plain), "identical");
}

struct BlurCase {
    const char* name;
    int32_t width;
    int32_t height;
    std::function<Pixel(int32_t x, int32_t y)> picture;
    std::function<Pixel(int32_t x, int32_t y)> reference;
    double plainError;    // the mean squared error without the blur
    double blurredError;  // worked out with numpy: a float64 Gaussian, numpy.pad's "reflect"
};

Image paintedPicture(int32_t width, int32_t height, const std::function<Pixel(int32_t, int32_t)>& paint) {
    return paintPicture(width, height, paint);
}

// Channels that walk through every value at different paces, and the same cut to four levels.
Pixel walk(int32_t x, int32_t y) {
    return Pixel(static_cast<uint8_t>((x * 83 + y * 29) % 256), static_cast<uint8_t>((x * 17 + y * 59) % 256),
                 static_cast<uint8_t>((x * 37 + y * 11) % 256));
}
Pixel walkCut(int32_t x, int32_t y) {
    const Pixel p = walk(x, y);
    return Pixel(static_cast<uint8_t>(p.blue & 0xC0), static_cast<uint8_t>(p.green & 0xC0),
                 static_cast<uint8_t>(p.red & 0xC0));
}

TEST(BlurredErrorTest, GaussianOfSigmaOneWithMirroredEdges) {
    const BlurCase cases[] = {
        // One pixel mirrors into itself: the blur changes nothing.
        {"one pixel", 1, 1, [](int32_t, int32_t) { return Pixel(30, 20, 10); },
         [](int32_t, int32_t) { return Pixel(26, 20, 13); }, 25.0 / 3, 25.0 / 3},
        // A checkerboard of green 100 and 140 against 120 keeps its pattern through mirrored
        // edges and comes out 0.0144^2 of itself: any other width or weighting of the taps, or
        // edges repeated instead of mirrored, is far from it.
        {"checkerboard", 8, 6,
         [](int32_t x, int32_t y) { return Pixel(120, (x + y) % 2 != 0 ? 100 : 140, 120); },
         [](int32_t, int32_t) { return Pixel(120, 120, 120); }, 400.0 / 3, 5.712050613963947e-06},
        // Sides shorter than the blur's reach mirror more than once.
        {"shorter than the taps", 7, 3, walk, walkCut, 1297.047619047619, 982.0722967965394},
        {"two columns", 2, 12, walk, walkCut, 1308.5, 1019.6535757468264},
        {"more rows than taps", 13, 11, walk, walkCut, 1328.2167832167831, 1010.1200159565211},
    };
    for (const BlurCase& c : cases) {
        const Image picture = paintedPicture(c.width, c.height, c.picture);
        const Image reference = paintedPicture(c.width, c.height, c.reference);
        EXPECT_NEAR(blurredMeanSquaredError(picture, reference), c.blurredError, c.blurredError * 1e-4) << c.name;
        EXPECT_NEAR(blurredMeanSquaredError(picture, picture), 0.0, 1e-12) << c.name;
        // The fixture is the one meant: without the blur, its plain error.
        double sum = 0;
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            const Pixel& a = picture.pixels[i];
            const Pixel& b = reference.pixels[i];
            sum += (a.red - b.red) * (a.red - b.red) + (a.green - b.green) * (a.green - b.green) +
                   (a.blue - b.blue) * (a.blue - b.blue);
        }
        EXPECT_NEAR(sum / (3.0 * static_cast<double>(picture.pixels.size())), c.plainError, 1e-9) << c.name;
    }
    EXPECT_THROW(blurredMeanSquaredError(pictureOf(2, 1, std::vector<Pixel>(2)), pictureOf(1, 2, std::vector<Pixel>(2))),
                 std::invalid_argument);
}

TEST(AreaAveragedTest, StripesBecomeTheirMeanWithoutMoire) {
    // One-pixel columns of black and white, shrunk by 0.36: every shrunk pixel covers 2.78
    // columns, so its mean lies between 1/2.78 and 1.78/2.78 of white, far from black or white.
    Image stripes = pictureOf(1000, 3, std::vector<Pixel>(3000));
    for (size_t i = 0; i < stripes.pixels.size(); i += 2) stripes.pixels[i] = Pixel(255, 255, 255);
    const Image shrunk = areaAveraged(stripes, Scale{360, 1000});
    ASSERT_EQ(shrunk.width, 360);
    ASSERT_EQ(shrunk.height, 1);
    for (const Pixel& p : shrunk.pixels) {
        EXPECT_GE(p.red, 255 * 100 / 278);
        EXPECT_LE(p.red, 255 * 178 / 278 + 1);
        EXPECT_EQ(p.red, p.blue);
    }
}

TEST(AreaAveragedTest, ExactMeansRoundedHalfUpAndThinPicturesKeepALine) {
    // 3 x 1 at 2/3: the first pixel is all of pixel 0 and half of pixel 1, the second the other
    // half and all of pixel 2.
    const Image row = pictureOf(3, 1, {Pixel(0, 0, 10), Pixel(0, 0, 21), Pixel(0, 0, 200)});
    const Image shrunk = areaAveraged(row, Scale{2, 3});
    ASSERT_EQ(shrunk.width, 2);
    EXPECT_EQ(shrunk.pixels[0].red, 14) << "(10 + 21 / 2) / 1.5 = 13.67";
    EXPECT_EQ(shrunk.pixels[1].red, 140) << "(21 / 2 + 200) / 1.5 = 140.33";
    // 2 x 1 halved: (10 + 21) / 2 = 15.5 rounds up.
    EXPECT_EQ(areaAveraged(pictureOf(2, 1, {Pixel(0, 0, 10), Pixel(0, 0, 21)}), Scale{1, 2}).pixels[0].red, 16);
    // 1000 x 2 at 0.36 would be 0.72 rows high: one row, the mean of both.
    const Image thin = areaAveraged(pictureOf(1000, 2, std::vector<Pixel>(2000, Pixel(0, 0, 90))), Scale{36, 100});
    EXPECT_EQ(thin.height, 1);
    EXPECT_EQ(thin.pixels[0].red, 90);
}

TEST(AreaAveragedTest, HalvingsEqualTheGeneralAverage) {
    // Odd sides, so every halving drops a row or column; 1/32 and 1/64 are narrower than a
    // block and take a whole side.
    const Image sample = paintSamplePicture();
    Image picture = pictureOf(37, 23, std::vector<Pixel>(37 * 23));
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = sample.pixels[i * 97 % sample.pixels.size()];
    const std::vector<Image> halvings = halvedCopies(picture, 6);
    ASSERT_EQ(halvings.size(), 6u);
    for (size_t k = 0; k < halvings.size(); ++k) {
        const Image expected = areaAveraged(picture, Scale{1, uint64_t{2} << k});
        EXPECT_EQ(halvings[k].width, expected.width) << "1/" << (2 << k);
        EXPECT_EQ(halvings[k].height, expected.height) << "1/" << (2 << k);
        EXPECT_TRUE(halvings[k].pixels == expected.pixels) << "1/" << (2 << k);
    }
}

// What a box shows below 1:1 is the area average at that scale, whether a copy of it is kept or
// (the first halving) it is made from the picture for the box: an RGB picture and one of palette
// indices, odd sides, a view reaching past the far edge.
TEST(ScaledPictureTest, EveryScaleBelowOneShowsTheAreaAverage) {
    const Image sample = paintSamplePicture();
    const std::vector<Pixel> palette = {Pixel(0, 0, 0), Pixel(255, 3, 0), Pixel(7, 255, 0), Pixel(10, 20, 31)};
    Image rgb = pictureOf(501, 303, std::vector<Pixel>(501 * 303));
    Image fourColors = rgb;
    for (size_t i = 0; i < rgb.pixels.size(); ++i) {
        rgb.pixels[i] = sample.pixels[i * 97 % sample.pixels.size()];
        fourColors.pixels[i] = palette[i * 7 % 5 % 4];
    }
    IndexedPicture indexed;
    ASSERT_TRUE(indexedFrom(fourColors, palette, indexed));
    const Extent box{120, 90};
    ScaledPicture fromRgb, fromIndices;
    fromRgb.reset(rgb);
    fromIndices.reset(indexed);
    fromRgb.prepare(box);
    fromIndices.prepare(box);
    for (const int32_t exponent : {-1, -2, -3}) {
        for (const auto& [left, bottom] : {std::pair<int64_t, int64_t>{0, 0}, {13, 7}, {200, 100}}) {
            PictureView view;
            view.fitted = false;
            view.exponent = exponent;
            view.left = left;
            view.bottom = bottom;
            for (const auto& [name, scaled, picture] :
                 {std::tuple<const char*, const ScaledPicture*, const Image*>{"rgb", &fromRgb, &rgb},
                  {"indexed", &fromIndices, &fourColors}}) {
                const Image whole = areaAveraged(*picture, Scale{1, uint64_t{1} << -exponent});
                Image expected;
                copyMagnifiedPart(whole, 0, left, bottom, box, expected);
                Image shown;
                scaled->copyShownPart(view, box, shown);
                EXPECT_EQ(shown.width, expected.width) << name << " at 1/" << (1 << -exponent) << " from " << left;
                EXPECT_EQ(shown.height, expected.height) << name << " at 1/" << (1 << -exponent) << " from " << left;
                EXPECT_TRUE(shown.pixels == expected.pixels) << name << " at 1/" << (1 << -exponent) << " from " << left;
            }
        }
    }
}

// Scales as "1/8", "2", "fit".
std::string scaleName(const PictureView& view) {
    if (view.fitted) return "fit";
    if (view.exponent >= 0) return std::to_string(1 << view.exponent);
    return "1/" + std::to_string(1 << -view.exponent);
}

struct ZoomCase {
    Extent picture;
    std::vector<std::string> in;   // the scale after each step in from the fitted view
    std::vector<std::string> out;  // then after each step out
};

TEST(PictureViewTest, WheelStepsLandOnPowersOfTwoAndReturnToTheFit) {
    const Extent box{360, 270};
    const ZoomCase cases[] = {
        // 4000 x 3000 fits at 0.09.
        {{4000, 3000},
         {"1/8", "1/4", "1/2", "1", "2", "4", "8", "16", "16"},
         {"8", "4", "2", "1", "1/2", "1/4", "1/8", "fit", "fit"}},
        // Exactly 1/2: the next step in is 1.
        {{720, 540}, {"1", "2"}, {"1", "fit", "fit"}},
        // A picture that fits is shown 1:1, and out from there does nothing.
        {{300, 200}, {"2", "4"}, {"2", "fit", "fit"}},
    };
    for (const ZoomCase& c : cases) {
        PictureView view;
        for (const std::string& scale : c.in) {
            zoomIn(view, c.picture, box, 180, 135);
            EXPECT_EQ(scaleName(view), scale) << c.picture.width << " in";
        }
        for (const std::string& scale : c.out) {
            zoomOut(view, c.picture, box, 180, 135);
            EXPECT_EQ(scaleName(view), scale) << c.picture.width << " out";
        }
        EXPECT_EQ(view, PictureView{}) << "back at the fit, the picture on the box's corner";
    }
}

TEST(PictureViewTest, PanStopsAtThePicturesEdgesAndShrinkingTheBoxRefits) {
    const Extent picture{720, 540};
    PictureView view;
    zoomIn(view, picture, Extent{360, 270}, 0, 0);  // 1:1 near the lower-left corner
    ASSERT_EQ(scaleName(view), "1");
    ASSERT_LE(view.left, 1);
    const PictureView before = view;
    panView(view, picture, Extent{360, 270}, -100, -50);
    EXPECT_EQ(view.left, before.left + 100);
    EXPECT_EQ(view.bottom, before.bottom + 50);
    panView(view, picture, Extent{360, 270}, -10000, 10000);
    EXPECT_EQ(view.left, 720 - 360);
    EXPECT_EQ(view.bottom, 0);
    // A window twice as large fits the picture 1:1: the view is the fitted one.
    clampView(view, picture, Extent{720, 540});
    EXPECT_EQ(view, PictureView{});
}

TEST(PictureViewTest, ResizedBoxKeepsTheSpotAtItsMiddle) {
    const Extent picture{4000, 3000};
    PictureView view;
    view.fitted = false;
    view.exponent = 0;
    view.left = 1000;
    view.bottom = 800;
    // The middle of the box shows pixel (1180, 935) before and after.
    resizeView(view, picture, Extent{360, 270}, Extent{864, 486});
    EXPECT_EQ(view.left + 864 / 2, 1180);
    EXPECT_EQ(view.bottom + 486 / 2, 935);
    PictureView fitted;
    resizeView(fitted, picture, Extent{360, 270}, Extent{864, 486});
    EXPECT_EQ(fitted, PictureView{});
}

}  // namespace
