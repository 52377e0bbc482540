// The real program in a real window: keys pressed on a virtual X server, pixels read back.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <tuple>

#include "frame_compare.h"
#include "image/bmp/bmp_encode.h"
#include "support/bmp_bytes.h"
#include "support/temp_folder.h"
#include "sample/sample_picture.h"
#include "scenes.h"
#include "image/quantize/color_difference.h"
#include "viewer/blurred_error.h"
#include "viewer_window.h"

using namespace colorquant;

namespace {

using std::chrono::milliseconds;

struct KeyCase {
    const char* name;
    std::function<Image()> picture;
    const char* keys;
    Shown shown;
};

void PrintTo(const KeyCase& keyCase, std::ostream* out) { *out << keyCase.name; }

class ViewerKeysTest : public ViewerWindowTest, public testing::WithParamInterface<KeyCase> {};

// Each case starts the viewer, sees the plain picture alone, then presses its keys. Keys that
// must change nothing are followed by one that does, so its effect shows they were handled.
TEST_P(ViewerKeysTest, ShowsThePicturesTheKeysAskFor) {
    const KeyCase& keyCase = GetParam();
    const Image picture = keyCase.picture();
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(showsFrame(sceneOf(picture, kPlainOnly))) << "right after start";
    ASSERT_TRUE(press(keyCase.keys));
    EXPECT_TRUE(showsFrame(sceneOf(picture, keyCase.shown))) << "after \"" << keyCase.keys << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ViewerKeysTest,
    testing::Values(
        KeyCase{"ReducedOnD", [] { return gridPicture(13, 4); }, "d", {true, false, false}},
        KeyCase{"AllThreeOnDThenR", [] { return gridPicture(7, 5); }, "dr", kAll},
        KeyCase{"AllThreeOnDThenRWider", [] { return gridPicture(13, 4); }, "dr", kAll},
        // A second 'd' that turned the reduced picture off again would show here.
        KeyCase{"SecondDKeepsReduced", [] { return gridPicture(7, 5); }, "ddr", kAll},
        KeyCase{"ReddenedAloneOnRBeforeD", [] { return gridPicture(7, 5); }, "r", {false, true, false}},
        KeyCase{"OtherKeysAndCapitalDDoNothing", [] { return gridPicture(13, 4); }, "xDqr", {false, true, false}},
        KeyCase{"OtherKeysAndCapitalRDoNothing", [] { return gridPicture(7, 5); }, "x5Rqd", {true, false, false}},
        // Larger than a box: each shrunk to fit its own.
        KeyCase{"LargerThanTheBoxIsFitted", [] { return gridPicture(500, 350); }, "dr", kAll},
        KeyCase{"SamplePictureFillsItsPlaces", paintSamplePicture, "dr", kAll},
        // The sample picture has far more than 64 colors, so its adaptive rendering differs from it.
        KeyCase{"AdaptiveAloneOnA", paintSamplePicture, "a", {false, false, true}},
        KeyCase{"AllFourOnDRA", paintSamplePicture, "rad", kAllFour},
        KeyCase{"CapitalADoesNothing", [] { return gridPicture(13, 4); }, "Aqd", {true, false, false}},
        KeyCase{"AllFourFittedApart", [] { return gridPicture(500, 350); }, "adr", kAllFour},
        // 'f' changes only the two 64-color quarters, and holds for the ones shown after it;
        // a fitted diffused picture is its area average like any other.
        KeyCase{"DiffusedOnF", paintSamplePicture, "draf", kAllFourDiffused},
        KeyCase{"FBeforeTheQuartersAreShown", [] { return gridPicture(500, 350); }, "fda", {true, false, true, true}},
        KeyCase{"CapitalFDoesNothing", paintSamplePicture, "Fqda", {true, false, true, false}}),
    [](const testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

// Other BMP formats than 24 bits of the same picture: every pixel its own palette entry at
// 8 bits, or blue, green, red and a spare byte at 32 bits behind a V5 header.
std::vector<uint8_t> storedAs8BitPalette(const Image& picture) {
    std::vector<uint8_t> palette;
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(picture.height));
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const Pixel& p = picture.pixels[i];
        palette.insert(palette.end(), {p.blue, p.green, p.red, 0});
        rows[i / static_cast<size_t>(picture.width)].push_back(static_cast<uint8_t>(i));
    }
    return makeBmp({.width = picture.width, .height = picture.height, .bitsPerPixel = 8,
                    .colorsUsed = static_cast<uint32_t>(picture.pixels.size()), .afterHeader = palette},
                   paddedRows(rows));
}

std::vector<uint8_t> storedAs32Bit(const Image& picture) {
    std::vector<uint8_t> pixels;
    for (const Pixel& p : picture.pixels) pixels.insert(pixels.end(), {p.blue, p.green, p.red, 0x5A});
    return makeBmp({.width = picture.width, .height = picture.height, .bitsPerPixel = 32, .headerSize = 124}, pixels);
}

struct FormatCase {
    const char* name;
    std::vector<uint8_t> (*store)(const Image&);
};

void PrintTo(const FormatCase& formatCase, std::ostream* out) { *out << formatCase.name; }

class ViewerFormatsTest : public ViewerWindowTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(ViewerFormatsTest, ShowsAllFourPicturesOfTheFile) {
    const Image picture = gridPicture(13, 4, 3);
    ASSERT_TRUE(writeFile("ash1.bmp", GetParam().store(picture)));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("dra"));
    EXPECT_TRUE(showsFrame(sceneOf(picture, kAllFour)));
}

INSTANTIATE_TEST_SUITE_P(Formats, ViewerFormatsTest,
                         testing::Values(FormatCase{"Palette8Bit", storedAs8BitPalette},
                                         FormatCase{"Bgrx32BitV5", storedAs32Bit}),
                         [](const testing::TestParamInfo<FormatCase>& param) { return std::string(param.param.name); });

TEST_F(ViewerWindowTest, WindowStandsWhereAskedWithThePlainPicture) {
    const Image picture = gridPicture(7, 5);
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    WindowPlace place;
    ASSERT_TRUE(windowPlace(place));
    EXPECT_EQ(place.x, 100);
    EXPECT_EQ(place.y, 100);
    EXPECT_EQ(place.width, kWindowWidth);
    EXPECT_EQ(place.height, kWindowHeight);
    EXPECT_TRUE(showsFrame(sceneOf(picture, kPlainOnly)));
}

TEST_F(ViewerWindowTest, ReloadShowsTheRewrittenFileInPlace) {
    const Image before = gridPicture(13, 4);
    const Image after = gridPicture(7, 5, 101);
    ASSERT_TRUE(writePicture(before));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(showsFrame(sceneOf(before, kPlainOnly)));

    ASSERT_TRUE(writePicture(after));
    // A capital I reads nothing: the 'r' handled after it still shows the old file.
    ASSERT_TRUE(press("Ir"));
    ASSERT_TRUE(showsFrame(sceneOf(before, {false, true, false})));
    ASSERT_TRUE(press("d"));
    ASSERT_TRUE(showsFrame(sceneOf(before, kAll)));
    ASSERT_TRUE(press("i"));
    EXPECT_TRUE(showsFrame(sceneOf(after, kAll))) << "after 'i' the new file, at the same places";
}

// A second 'f' gives back exactly the frame before the first.
TEST_F(ViewerWindowTest, SecondFGivesBackTheNearestColors) {
    const Image picture = paintSamplePicture();
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("dra"));
    ASSERT_TRUE(showsFrame(sceneOf(picture, kAllFour)));
    Image before;
    ASSERT_TRUE(readFrame(before));
    ASSERT_TRUE(press("f"));
    ASSERT_TRUE(showsFrame(sceneOf(picture, kAllFourDiffused)));
    ASSERT_TRUE(press("f"));
    EXPECT_TRUE(showsFrame(before));
    ASSERT_TRUE(press("f"));
    EXPECT_TRUE(showsFrame(sceneOf(picture, kAllFourDiffused))) << "and the third 'f' diffusion again";
}

// A reload keeps the mapping 'f' chose: diffusion stays on, and the next 'f' turns it off.
TEST_F(ViewerWindowTest, ReloadRereadsTheAdaptivePictureToo) {
    // Both have more than 64 colors, so each adaptive rendering is its own.
    const Image before = gridPicture(40, 30);
    const Image after = gridPicture(25, 20, 101);
    ASSERT_TRUE(writePicture(before));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("a"));
    ASSERT_TRUE(showsFrame(sceneOf(before, {false, false, true})));
    ASSERT_TRUE(writePicture(after));
    ASSERT_TRUE(press("i"));
    EXPECT_TRUE(showsFrame(sceneOf(after, {false, false, true})));
    ASSERT_TRUE(press("df"));
    ASSERT_TRUE(showsFrame(sceneOf(after, {true, false, true, true})));
    ASSERT_TRUE(writePicture(before));
    ASSERT_TRUE(press("i"));
    EXPECT_TRUE(showsFrame(sceneOf(before, {true, false, true, true}))) << "diffused after the reload";
    ASSERT_TRUE(press("f"));
    EXPECT_TRUE(showsFrame(sceneOf(before, {true, false, true, false})));
}

struct NameCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* file;
};

void PrintTo(const NameCase& nameCase, std::ostream* out) { *out << nameCase.name; }

class ViewerNamesTest : public ViewerWindowTest, public testing::WithParamInterface<NameCase> {};

TEST_P(ViewerNamesTest, CommandLineNamesThePicture) {
    const Image named = gridPicture(13, 4, 7);
    ASSERT_TRUE(writePicture(gridPicture(7, 5)));  // the default, which must not be shown
    std::filesystem::create_directory(pictureFile().parent_path() / "my pictures");
    ASSERT_TRUE(writeFile(GetParam().file, encodeBmp24(named)));
    ASSERT_TRUE(startViewer(GetParam().arguments));
    ASSERT_TRUE(press("d"));
    EXPECT_TRUE(showsFrame(sceneOf(named, {true, false, false})));
}

INSTANTIATE_TEST_SUITE_P(
    Names, ViewerNamesTest,
    testing::Values(
        // The toolkit takes its own option first; the one argument left is the file, spaces and all.
        NameCase{"AfterTheToolkitsOption", {"-sync", "my pictures/a picture.bmp"}, "my pictures/a picture.bmp"},
        // After "--" a name that looks like an option is a name, even one of the toolkit's.
        NameCase{"DashedNameAfterDoubleDash", {"--", "-odd-name.bmp"}, "-odd-name.bmp"},
        NameCase{"ToolkitsOptionAsANameAfterDoubleDash", {"-sync", "--", "-sync"}, "-sync"}),
    [](const testing::TestParamInfo<NameCase>& param) { return std::string(param.param.name); });

// More than one picture is refused before the toolkit starts: so also where no display can be
// opened, as here.
TEST(ViewerCommandLineTest, MoreThanOnePictureGivesTheUsageLineAndStatus2) {
    const std::vector<std::vector<std::string>> refused = {
        {"a.bmp", "b.bmp"}, {"-sync", "a.bmp", "-iconic", "b.bmp"}, {"a.bmp", "--", "b.bmp"}, {"--", "a.bmp", "b.bmp"}};
    const TempFolder folder;
    const std::filesystem::path errors = folder.file("colorquant-usage.stderr");
    for (const std::vector<std::string>& arguments : refused) {
        ChildOptions options;
        options.arguments = {COLORQUANT_VIEWER};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = {"DISPLAY=:nowhere"};
        options.stderrFile = errors.string();
        ChildProcess viewer;
        std::string error;
        ASSERT_TRUE(viewer.start(options, error)) << error;
        const std::optional<int> status = viewer.waitForExit(std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value() && WIFEXITED(*status)) << arguments.front();
        EXPECT_EQ(WEXITSTATUS(*status), 2) << arguments.front() << " " << arguments.back();
        std::ifstream file(errors);
        std::string line;
        std::getline(file, line);
        EXPECT_EQ(line, "usage: colorquant [toolkit options] [--] [picture]");
    }
    std::filesystem::remove(errors);
}

// The pictures of the last good read stay; the reason shows over the margin under the lower boxes
// until the next key.
TEST_F(ViewerWindowTest, FailedReloadKeepsThePicturesAndSaysWhy) {
    const Image picture = gridPicture(7, 5);
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("d"));
    const Image scene = sceneOf(picture, {true, false, false});
    ASSERT_TRUE(showsFrame(scene));
    removePicture();
    ASSERT_TRUE(press("i"));
    EXPECT_TRUE(writesErrors(expectedFailureLine("ash1.bmp", "ash1.bmp")));
    Image frame;
    bool noted = false;
    for (int attempt = 0; attempt < 200 && !noted; ++attempt) {
        ASSERT_TRUE(readFrame(frame));
        noted = !describeDifference(partOf(scene, 0, 0, kWindowWidth, kPlainCorner.y - 1),
                                    partOf(frame, 0, 0, kWindowWidth, kPlainCorner.y - 1)).empty();
        if (!noted) std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_TRUE(noted) << "no reason drawn in the window";
    for (const Corner corner : {kPlainCorner, kReducedCorner}) {
        const BoxPlace box = boxPlace(corner, kWindowWidth, kWindowHeight);
        EXPECT_EQ(describeDifference(boxOf(scene, box), boxOf(frame, box)), "") << "the upper boxes stay as they were";
    }
    ASSERT_TRUE(press("r"));
    EXPECT_TRUE(showsFrame(sceneOf(picture, kAll))) << "the next key takes the reason away";
}

// Nothing but the plain box has been drawn on, and something is written in it.
testing::AssertionResult writtenInThePlainBoxOnly(const Image& frame) {
    const BoxPlace box = boxPlace(kPlainCorner, kWindowWidth, kWindowHeight);
    int64_t inside = 0;
    for (int32_t y = 0; y < frame.height; ++y) {
        for (int32_t x = 0; x < frame.width; ++x) {
            if (frame.pixels[static_cast<size_t>(y * frame.width + x)] == kWhite) continue;
            const bool in = x >= box.left && x < box.left + box.width && y >= box.bottom && y < box.bottom + box.height;
            if (!in) return testing::AssertionFailure() << "drawn outside the plain box at (" << x << ", " << y << ")";
            ++inside;
        }
    }
    if (inside < 50) return testing::AssertionFailure() << "hardly anything written in the plain box";
    return testing::AssertionSuccess();
}


struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* file;
    const char* shownAs;           // the name as the message writes it
    std::vector<uint8_t> contents;  // empty: no such file
};

void PrintTo(const FailureCase& failureCase, std::ostream* out) { *out << failureCase.name; }

class ViewerFailuresTest : public ViewerWindowTest, public testing::WithParamInterface<FailureCase> {};

// One line per failed load, naming the file and the loaders' reason; nothing on standard output.
TEST_P(ViewerFailuresTest, SaysOnStandardErrorWhyThePictureIsMissing) {
    const FailureCase& failureCase = GetParam();
    if (!failureCase.contents.empty()) {
        ASSERT_TRUE(writeFile(failureCase.file, failureCase.contents));
    }
    const std::string line = expectedFailureLine(failureCase.file, failureCase.shownAs);
    ASSERT_TRUE(startViewer(failureCase.arguments));
    EXPECT_TRUE(writesErrors(line)) << "at start";
    Image frame;
    ASSERT_TRUE(settledFrame(frame));
    EXPECT_TRUE(writtenInThePlainBoxOnly(frame)) << "the reason, in the plain box";
    ASSERT_TRUE(press("i"));
    EXPECT_TRUE(writesErrors(line + line)) << "after 'i'";
    EXPECT_TRUE(keepsFrame(frame, milliseconds(200)));
    EXPECT_EQ(viewerStdout(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ViewerFailuresTest,
    testing::Values(FailureCase{"MissingDefaultFile", {}, "ash1.bmp", "ash1.bmp", {}},
                    FailureCase{"TextFileNamedBmp", {"notes.bmp"}, "notes.bmp", "notes.bmp",
                                {'s', 'o', 'm', 'e', ' ', 'w', 'o', 'r', 'd', 's', '\n'}},
                    // A name cannot break the line or send the terminal commands.
                    FailureCase{"ControlCharactersEscaped",
                                {"odd\tname\x1b[31m\n.bmp"},
                                "odd\tname\x1b[31m\n.bmp",
                                "odd\\tname\\x1b[31m\\n.bmp",
                                {}}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST_F(ViewerWindowTest, MissingFileShowsOnlyTheReason) {
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(writesErrors(expectedFailureLine("ash1.bmp", "ash1.bmp")));
    Image reason;
    ASSERT_TRUE(settledFrame(reason));
    ASSERT_TRUE(writtenInThePlainBoxOnly(reason));
    ASSERT_TRUE(press("drf"));
    EXPECT_TRUE(keepsFrame(reason, milliseconds(300)));
    // The keys were taken all the same: once the file is there, 'i' brings all three, the
    // reduced one diffused.
    const Image picture = gridPicture(13, 4);
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(press("i"));
    EXPECT_TRUE(showsFrame(sceneOf(picture, {true, true, false, true})));
}

TEST_F(ViewerWindowTest, EscapeEndsTheProgramWithStatusZero) {
    const Image picture = gridPicture(7, 5);
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("d"));
    ASSERT_TRUE(showsFrame(sceneOf(picture, {true, false, false})));
    ASSERT_TRUE(press("\x1b"));
    const std::optional<int> status = viewerExit();
    ASSERT_TRUE(status.has_value()) << "the viewer still runs after Escape";
    ASSERT_TRUE(WIFEXITED(*status)) << "the viewer ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace

namespace {

struct FloodCase {
    const char* name;
    // Run by /bin/sh in the viewer's folder until stopped: puts a.bmp and b.bmp in turn in
    // place of ash1.bmp.
    const char* replacing;
    // Whether some reload must get the second version through. A file rewritten in place without
    // pause is hardly ever whole and still when it is read, so every such load may fail.
    bool secondMustShow;
};

void PrintTo(const FloodCase& floodCase, std::ostream* out) { *out << floodCase.name; }

class ViewerFloodTest : public ViewerWindowTest, public testing::WithParamInterface<FloodCase> {};

// Every frame shows the four pictures of one version of the file, while another process keeps
// replacing it and 'i' comes faster than reloads.
TEST_P(ViewerFloodTest, EveryFrameShowsOneVersionOfTheFile) {
    // The same size, so that the view stays; more than 64 colors, so the adaptive ones differ.
    const Image first = gridPicture(120, 90);
    const Image second = gridPicture(120, 90, 101);
    ASSERT_TRUE(writeFile("a.bmp", encodeBmp24(first)));
    ASSERT_TRUE(writeFile("b.bmp", encodeBmp24(second)));
    ASSERT_TRUE(writePicture(first));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("dra"));
    const Image firstScene = sceneOf(first, kAllFour);
    const Image secondScene = sceneOf(second, kAllFour);
    ASSERT_TRUE(showsFrame(firstScene));

    ChildOptions options;
    options.arguments = {"/bin/sh", "-c", GetParam().replacing};
    options.workingDirectory = folder().string();
    ChildProcess replacer;
    std::string error;
    ASSERT_TRUE(replacer.start(options, error)) << error;
    int seenFirst = 0, seenSecond = 0;
    Image frame;
    for (int round = 0; round < 60; ++round) {
        ASSERT_TRUE(press("iiiiiiiiii"));
        ASSERT_TRUE(readFrame(frame));
        // A failed read's reason may stand over the margin under the lower boxes; the boxes
        // themselves show one version.
        const auto sameBoxes = [&frame](const Image& scene) {
            for (const Corner corner : {kPlainCorner, kReducedCorner, kReddenedCorner, kAdaptiveCorner}) {
                const BoxPlace box = boxPlace(corner, kWindowWidth, kWindowHeight);
                if (!describeDifference(boxOf(scene, box), boxOf(frame, box)).empty()) return false;
            }
            return true;
        };
        const bool isFirst = sameBoxes(firstScene);
        const bool isSecond = !isFirst && sameBoxes(secondScene);
        ASSERT_TRUE(isFirst || isSecond) << "frame " << round << " mixes versions: against the first "
                                         << describeDifference(firstScene, frame);
        seenFirst += isFirst ? 1 : 0;
        seenSecond += isSecond ? 1 : 0;
    }
    replacer.stop();
    if (GetParam().secondMustShow) {
        EXPECT_GT(seenSecond, 0) << "the reloads never showed the second version";
    }
    EXPECT_EQ(viewerStdout(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Replacing, ViewerFloodTest,
    // The second version stands still for a moment after each of its renames, so that even on a
    // loaded machine some reload finds it settled and shows it.
    testing::Values(FloodCase{"AtomicRenames",
                              "while :; do cp a.bmp next.bmp && mv -f next.bmp ash1.bmp; "
                              "cp b.bmp next.bmp && mv -f next.bmp ash1.bmp; sleep 0.05; done",
                              true},
                    // A reader can find the file empty, cut short or changed under it: such a
                    // load fails and the four shown stay.
                    FloodCase{"PlainRewrites", "while :; do cat a.bmp > ash1.bmp; cat b.bmp > ash1.bmp; done", false}),
    [](const testing::TestParamInfo<FloodCase>& param) { return std::string(param.param.name); });

// Presses of 'i' that come faster than reloads are merged, so Escape after a flood of them
// waits for at most the reload under way.
TEST_F(ViewerWindowTest, EscapeAfterAFloodOfReloadsEndsTheProgram) {
    ASSERT_TRUE(writePicture(gridPicture(1600, 1200)));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("a"));
    ASSERT_TRUE(press(std::string(300, 'i') + "\x1b"));
    const std::optional<int> status = viewerExit();
    ASSERT_TRUE(status.has_value()) << "the viewer still runs 10 s after Escape";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace

namespace {

std::string psnrText(double meanSquaredError) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 10.0 * std::log10(255.0 * 255.0 / meanSquaredError));
    return text;
}

// A 64-color picture's caption: its colors, how they were drawn, its PSNR against the plain
// picture, plain and with both blurred, and the mean CIEDE2000 over every pixel (the viewer
// measures at most 2^16 of them, all in a picture this small); "identical" for a copy.
std::string mappedCaption(const Image& shown, const Image& plain, const char* mapping) {
    std::set<std::tuple<int, int, int>> colors;
    double squared = 0;
    for (size_t i = 0; i < shown.pixels.size(); ++i) {
        const Pixel& a = shown.pixels[i];
        const Pixel& b = plain.pixels[i];
        colors.insert({a.red, a.green, a.blue});
        squared += (a.red - b.red) * (a.red - b.red) + (a.green - b.green) * (a.green - b.green) +
                   (a.blue - b.blue) * (a.blue - b.blue);
    }
    const std::string text = std::to_string(colors.size()) + (colors.size() == 1 ? " color " : " colors ") + mapping + ", ";
    if (squared == 0) return text + "identical";
    char difference[32];
    std::snprintf(difference, sizeof difference, ", dE %.2f", meanDifference(plain.pixels, shown.pixels).all);
    return text + "PSNR " + psnrText(squared / (3.0 * static_cast<double>(plain.pixels.size()))) + ", blurred " +
           psnrText(blurredMeanSquaredError(shown, plain)) + difference;
}

// 'c' writes under each box the figures of its picture, by the size rule of the window's text
// (capitals a 54th of its 600 rows: 11 pixels): a caption that fits on one line in GLUT's
// Helvetica 18 (capitals of 13), its baseline 20 pixels under the box's corner; a longer one on
// two lines in the 8 x 13 font (capitals of 9, all two lines have room for in the margin of 30),
// their baselines 13 and 25 under it, broken after the last ", " that leaves the first line
// within 351 pixels (44 characters). A second 'c' takes them away again. 'f' changes those of the
// two 64-color pictures with them.
TEST_F(ViewerWindowTest, CaptionsShowTheFiguresOfEachPictureOnC) {
    // Left half a green that reddening changes and reduction keeps, right half a red that
    // reduction moves by 8 and 10: a squared error of 164 on half the pixels. It has two colors,
    // so its adaptive renderings are the picture itself.
    Image picture = filledFrame(20, 10, Pixel(64, 128, 0));
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 10; x < 20; ++x) picture.setPixel(x, y, Pixel(0, 10, 200));
    const Image reducedDiffused = reducedDiffusedCopy(picture);
    ASSERT_EQ(mappedCaption(reducedCopy(picture), picture, "cut").substr(0, 24), "2 colors cut, PSNR " + psnrText(164.0 * 100 / 600));
    // Each ends with the zoom: a picture that fits its box is shown 1:1.
    using Lines = std::vector<std::string>;
    const auto inTwo = [](const std::string& line) {
        size_t cut = 0;
        for (size_t comma = line.find(", "); comma != std::string::npos && comma + 1 <= 44; comma = line.find(", ", comma + 2))
            cut = comma;
        return Lines{line.substr(0, cut + 1), line.substr(cut + 2)};
    };
    const std::array<Lines, 4> nearest = {Lines{"20 x 10 pixels, 2 colors, 1:1"},
                                          inTwo(mappedCaption(reducedCopy(picture), picture, "cut") + ", 1:1"),
                                          Lines{"100 pixels changed, 1:1"}, Lines{"2 colors nearest, identical, 1:1"}};
    const std::array<Lines, 4> diffused = {nearest[0], inTwo(mappedCaption(reducedDiffused, picture, "diffused") + ", 1:1"),
                                           nearest[2], Lines{"2 colors diffused, identical, 1:1"}};
    const Corner corners[] = {kPlainCorner, kReducedCorner, kReddenedCorner, kAdaptiveCorner};
    // The painter's text reaches no box: the boxes come from the scene without captions, the
    // margins under them from the painter.
    const auto captioned = [&](const std::array<Lines, 4>& captions, const Image& withoutCaptions, Image& expected) {
        std::vector<std::string> arguments = {COLORQUANT_CAPTION_PAINTER};
        for (size_t i = 0; i < 4; ++i) {
            const bool two = captions[i].size() == 2;
            for (size_t line = 0; line < captions[i].size(); ++line) {
                arguments.push_back(two ? "8x13" : "helvetica18");
                arguments.push_back(std::to_string(corners[i].x));
                arguments.push_back(std::to_string(corners[i].y - (two ? 13 + 12 * static_cast<int32_t>(line) : 20)));
                arguments.push_back(captions[i][line]);
            }
        }
        if (testing::AssertionResult painted = paintedByOtherProgram(arguments, "caption painter", expected); !painted)
            return painted;
        for (const Corner& corner : corners) {
            const BoxPlace box = boxPlace(corner, kWindowWidth, kWindowHeight);
            paste(expected, boxOf(withoutCaptions, box), box.left, box.bottom);
        }
        return testing::AssertionSuccess();
    };
    const Image nearestScene = sceneOf(picture, kAllFour);
    const Image diffusedScene = sceneOf(picture, kAllFourDiffused);
    Image nearestCaptioned, diffusedCaptioned;
    ASSERT_TRUE(captioned(nearest, nearestScene, nearestCaptioned));
    ASSERT_TRUE(captioned(diffused, diffusedScene, diffusedCaptioned));
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("dra"));
    ASSERT_TRUE(showsFrame(nearestScene)) << "no captions at start";
    ASSERT_TRUE(press("c"));
    EXPECT_TRUE(showsFrame(nearestCaptioned));
    ASSERT_TRUE(press("f"));
    EXPECT_TRUE(showsFrame(diffusedCaptioned));
    ASSERT_TRUE(press("f"));
    EXPECT_TRUE(showsFrame(nearestCaptioned));
    ASSERT_TRUE(press("c"));
    EXPECT_TRUE(showsFrame(nearestScene));
}

}  // namespace
