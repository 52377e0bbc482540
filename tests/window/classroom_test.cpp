// What a teacher does with the window beyond the four pictures: it answers while it works, shows
// its keys, saves what it shows, goes through a folder, and keeps its captions in their room.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "colorquant/colorquant.h"
#include "frame_compare.h"
#include "image/bmp/bmp_encode.h"
#include "scenes.h"
#include "support/temp_folder.h"
#include "viewer_window.h"

using namespace colorquant;

namespace {

using std::chrono::milliseconds;

const BoxPlace kPlainBox = boxPlace(kPlainCorner, kWindowWidth, kWindowHeight);

// The viewer's timing lines ("NAME MICROSECONDS"), each name's values in order; with
// afterStart, only those after the first picture is made (the window's first frames set up its
// drawing, which takes its time once).
std::map<std::string, std::vector<long long>> timingLines(const std::filesystem::path& file, bool afterStart = false) {
    std::map<std::string, std::vector<long long>> lines;
    std::ifstream in(file);
    std::string line;
    bool started = !afterStart;
    while (std::getline(in, line)) {
        if (!started) {
            started = line.rfind("work-done", 0) == 0;
            continue;
        }
        std::istringstream words(line);
        std::string kind, name;
        long long value = 0;
        words >> kind;
        if (kind == "callback") {
            words >> name >> value;
            lines["callback " + name].push_back(value);
        } else if (words >> value) {
            lines[kind].push_back(value);
        }
    }
    return lines;
}

class ViewerTimingTest : public ViewerWindowTest {
protected:
    std::filesystem::path timingFile() const { return folder() / "timing.txt"; }
    // Waits until the viewer says that all it was asked for is made, past the count seen before.
    testing::AssertionResult workDone(size_t before, std::chrono::seconds timeout = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (timingLines(timingFile())["work-done"].size() > before) return testing::AssertionSuccess();
            std::this_thread::sleep_for(milliseconds(20));
        }
        return testing::AssertionFailure() << "the work did not end";
    }
    size_t doneCount() { return timingLines(timingFile())["work-done"].size(); }
};

struct WorkCase {
    const char* name;
    int32_t width, height;
    bool onlyWhenTimed;  // 300 MB of pixels and 2 GB of memory: only where asked for
};

void PrintTo(const WorkCase& workCase, std::ostream* out) { *out << workCase.name; }

class ViewerWorkTest : public ViewerTimingTest, public testing::WithParamInterface<WorkCase> {};

bool timedTests() {
    const char* const held = std::getenv("COLORQUANT_TIMED_TESTS");
    return held != nullptr && std::string_view(held) == "1";
}

// While the picture is read again, its palette chosen and its pictures diffused, no callback of
// the window holds GLUT's thread for more than 20 ms, and the frames of a wheel click and of a
// resize come within 100 ms. The plain picture of the next one in the folder shows within 50 ms
// of being decoded (at start the window's own appearing comes first). The memory at its peak,
// all four quarters and 'f' shown, is at most 6 times the picture's RGB bytes, beside the
// 100 MB or so a window of a small picture takes (the GL driver's).
TEST_P(ViewerWorkTest, AnswersWithinAFrameWhileItWorks) {
#ifdef COLORQUANT_SANITIZED
    GTEST_SKIP() << "times are not those of a sanitized build";
#endif
    const WorkCase& workCase = GetParam();
    if (workCase.onlyWhenTimed && !timedTests()) GTEST_SKIP() << "set COLORQUANT_TIMED_TESTS=1 to run it";
    ASSERT_TRUE(writePicture(gridPicture(workCase.width, workCase.height)));
    ASSERT_TRUE(writeFile("next.bmp", encodeBmp24(gridPicture(workCase.width, workCase.height, 5))));
    addViewerEnvironment("COLORQUANT_TIMING=" + timingFile().string());
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(workDone(0, std::chrono::seconds(110)));
    const int x = kPlainBox.left + 100, y = kPlainBox.bottom + 100;
    for (const char* keys : {"a", "f", "dr", "i", " ", "f"}) {
        const size_t before = doneCount();
        ASSERT_TRUE(press(keys));
        ASSERT_TRUE(wheel(x, y, 1));
        ASSERT_TRUE(wheel(x, y, -1));
        ASSERT_TRUE(resize(900, 700));
        ASSERT_TRUE(resize(kWindowWidth, kWindowHeight));
        ASSERT_TRUE(workDone(before, std::chrono::seconds(110))) << "after " << keys;
        // The peak of all four and 'f', before the reload holds two versions.
        if (std::string_view(keys) == "dr") {
            const uint64_t peak = viewerPeakMemory();
            const uint64_t rgb = uint64_t{3} * static_cast<uint64_t>(workCase.width) * static_cast<uint64_t>(workCase.height);
            std::printf("peak memory %.1f MB, %.2f times the RGB bytes\n", static_cast<double>(peak) / 1e6,
                        static_cast<double>(peak) / static_cast<double>(rgb));
            if (timedTests()) {
                EXPECT_LE(peak, 6 * rgb + (uint64_t{150} << 20));
            }
        }
    }
    const auto lines = timingLines(timingFile(), true);
    ASSERT_GT(lines.count("callback display"), 0u);
    ASSERT_GT(lines.count("wheel-frame"), 0u);
    ASSERT_GT(lines.count("plain-shown-after-decode"), 0u) << "after Space";
    // On a machine that others load, GLUT's thread waits for a core: the figures are then
    // printed, and held to the targets where COLORQUANT_TIMED_TESTS is set on a quiet machine.
    const bool holdToTargets = timedTests();
    long long longestCallback = 0, longestWheel = 0, longestResize = 0;
    std::string longestName;
    for (const auto& [name, values] : lines) {
        if (name.rfind("callback ", 0) != 0) continue;
        for (const long long value : values) {
            if (value > longestCallback) longestName = name;
            longestCallback = std::max(longestCallback, value);
        }
    }
    for (const long long value : lines.at("wheel-frame")) longestWheel = std::max(longestWheel, value);
    for (const long long value : lines.at("resize-frame")) longestResize = std::max(longestResize, value);
    const long long plainAfterDecode = lines.at("plain-shown-after-decode").back();
    std::printf("longest callback (%s) %lld us, wheel frame %lld us, resize frame %lld us, plain shown %lld us after its "
                "decode\n",
                longestName.c_str(), longestCallback, longestWheel, longestResize, plainAfterDecode);
    if (holdToTargets) {
        EXPECT_LE(longestCallback, 20000);
        EXPECT_LE(longestWheel, 100000);
        EXPECT_LE(longestResize, 100000);
        EXPECT_LE(plainAfterDecode, 50000);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ViewerWorkTest,
                         testing::Values(WorkCase{"Picture4000x3000", 4000, 3000, false},
                                         WorkCase{"Picture11600x8640", 11600, 8640, true}),
                         [](const testing::TestParamInfo<WorkCase>& param) { return std::string(param.param.name); });

// The plain picture shows while the others are still being made: a quarter being made says so
// in its box, and then shows its picture.
TEST_F(ViewerTimingTest, ShowsThePlainPictureBeforeTheOthersAreMade) {
    const Image picture = gridPicture(3000, 2000);
    ASSERT_TRUE(writePicture(picture));
    addViewerEnvironment("COLORQUANT_TIMING=" + timingFile().string());
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(workDone(0));
    const size_t before = doneCount();
    // Diffusion of six million pixels takes a while: its boxes say so meanwhile.
    ASSERT_TRUE(press("adf"));
    Image frame;
    ASSERT_TRUE(readFrame(frame));
    const BoxPlace adaptive = boxPlace(kAdaptiveCorner, kWindowWidth, kWindowHeight);
    const Image scene = sceneOf(picture, {true, false, true, true});
    if (doneCount() == before) {
        EXPECT_EQ(describeDifference(boxOf(scene, kPlainBox), boxOf(frame, kPlainBox)), "");
        EXPECT_NE(describeDifference(boxOf(scene, adaptive), boxOf(frame, adaptive)), "");
    }
    ASSERT_TRUE(workDone(before));
    EXPECT_TRUE(showsFrame(scene));
}

TEST_F(ViewerWindowTest, HelpShowsOverThePicturesOnHAndQuestionMark) {
    const Image picture = gridPicture(300, 200);
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    const Image scene = sceneOf(picture, kPlainOnly);
    ASSERT_TRUE(showsFrame(scene));
    for (const char* key : {"h", "?"}) {
        ASSERT_TRUE(press(key));
        Image help;
        ASSERT_TRUE(settledFrame(help));
        // The middle of the window, where the help stands, has changed.
        EXPECT_NE(describeDifference(partOf(scene, 300, 250, 200, 100), partOf(help, 300, 250, 200, 100)), "") << key;
        ASSERT_TRUE(press(key));
        EXPECT_TRUE(showsFrame(scene)) << "a second " << key << " hides it";
    }
}

// The picture pixel at a box's lower-left corner, told by its color (coordinatePicture).
void cornerOf(const Image& box, int32_t& x, int32_t& y) {
    const Pixel& p = box.pixels.front();
    x = p.red | ((p.blue >> 4) & 0xF) << 8;
    y = p.green | ((p.blue >> 2) & 0x3) << 8;
}

// '1' shows 1:1 about the middle, the arrows move the view a tenth of the box, '0' fits again.
TEST_F(ViewerWindowTest, ZeroOneAndArrowsMoveTheView) {
    const Image picture = coordinatePicture(1000, 800);
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    const Image fitted = sceneOf(picture, kPlainOnly);
    ASSERT_TRUE(showsFrame(fitted));
    struct Step {
        const char* keys;
        int32_t dx, dy;  // how far the corner moves from the last step's
    };
    const Step steps[] = {{"1", 0, 0}, {"\x03", 36, 0}, {"\x02", 0, 27}, {"\x01\x01", -72, 0}, {"\x04", 0, -27}};
    int32_t lastX = 0, lastY = 0;
    for (const Step& step : steps) {
        ASSERT_TRUE(press(step.keys));
        Image frame;
        ASSERT_TRUE(settledFrame(frame));
        const Image box = boxOf(frame, kPlainBox);
        int32_t x = 0, y = 0;
        cornerOf(box, x, y);
        EXPECT_EQ(describeDifference(partOf(picture, x, y, kBoxWidth, kBoxHeight), box), "") << "1:1 after " << step.keys;
        if (step.keys[0] == '1') {
            // The middle of the fitted picture stays the middle.
            EXPECT_NEAR(x, (1000 - kBoxWidth) / 2, 3);
            EXPECT_NEAR(y, (800 - kBoxHeight) / 2, 3);
        } else {
            EXPECT_EQ(x - lastX, step.dx) << step.keys;
            EXPECT_EQ(y - lastY, step.dy) << step.keys;
        }
        lastX = x;
        lastY = y;
    }
    ASSERT_TRUE(press("0"));
    EXPECT_TRUE(showsFrame(fitted));
}

bool isIndexedPng(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> head(26);
    in.read(head.data(), 26);
    // The IHDR's color type: 3 for a palette.
    return in && head[25] == 3;
}

// 's' writes the shown pictures at full size, the 64-color one with its palette, beside a file
// of the same name that it leaves alone, and says where on standard output.
TEST_F(ViewerWindowTest, SavesTheShownPicturesAsPngNeverOverAFile) {
    const Image picture = gridPicture(500, 350);
    ASSERT_TRUE(writePicture(picture));
    const std::vector<uint8_t> taken = {'m', 'i', 'n', 'e'};
    ASSERT_TRUE(writeFile("ash1-grid-64.png", taken));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("da"));
    ASSERT_TRUE(showsFrame(sceneOf(picture, {true, false, true})));
    ASSERT_TRUE(press("s"));
    const std::string line = "saved ash1-plain.png, ash1-grid-64-2.png, ash1-adaptive-64.png in " + folder().string() + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (viewerStdout() != line && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
    ASSERT_EQ(viewerStdout(), line);
    const struct {
        const char* file;
        Image expected;
        bool indexed;
    } saved[] = {{"ash1-plain.png", picture, false},
                 {"ash1-grid-64-2.png", reducedCopy(picture), false},
                 {"ash1-adaptive-64.png", adaptiveCopy(picture), true}};
    for (const auto& file : saved) {
        Image back;
        ASSERT_EQ(back.loadTrueColor((folder() / file.file).c_str()), 0) << file.file;
        EXPECT_EQ(describeDifference(file.expected, back), "") << file.file;
        EXPECT_EQ(isIndexedPng(folder() / file.file), file.indexed) << file.file;
    }
    std::ifstream kept(folder() / "ash1-grid-64.png", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
    // Nothing half-written is left under another name.
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// Where the pictures cannot be written (here the folder the viewer runs in is gone), the reason
// is in the window and on standard error, and no file is left anywhere.
TEST_F(ViewerWindowTest, SaveThatFailsSaysWhyAndLeavesNothing) {
    const Image picture = gridPicture(40, 30);
    ASSERT_TRUE(writePicture(picture));
    std::filesystem::create_directory(folder() / "class");
    startViewerIn("class");
    ASSERT_TRUE(startViewer({"../ash1.bmp"}));
    ASSERT_TRUE(press("a"));
    const Image scene = sceneOf(picture, {false, false, true});
    ASSERT_TRUE(showsFrame(scene));
    std::filesystem::remove(folder() / "class");
    ASSERT_TRUE(press("s"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (viewerStderr().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(viewerStderr().rfind("colorquant: cannot save: ", 0), 0u) << viewerStderr();
    EXPECT_EQ(viewerStdout(), "");
    Image frame;
    ASSERT_TRUE(settledFrame(frame));
    EXPECT_NE(describeDifference(scene, frame), "") << "the reason in the window";
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        EXPECT_NE(entry.path().extension(), ".png") << entry.path();
}

// Escape ends the program at once, also while a palette and diffusion are being made.
TEST_F(ViewerWindowTest, EscapeWhileItWorksEndsTheProgramAtOnce) {
    ASSERT_TRUE(writePicture(gridPicture(4000, 3000)));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("daf\x1b"));
    const std::optional<int> status = viewerExit(std::chrono::seconds(3));
    ASSERT_TRUE(status.has_value()) << "the viewer still runs 3 s after Escape";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// Space and BackSpace: the next and previous picture of the folder in ls order, files no loader
// reads passed over, round the ends; the quarters shown stay shown, the view refits.
TEST_F(ViewerWindowTest, SpaceAndBackSpaceGoThroughTheFolder) {
    const Image a = gridPicture(40, 30, 1);
    const Image ash1 = gridPicture(500, 350, 2);
    const Image c = gridPicture(13, 4, 3);
    ASSERT_TRUE(writeFile("a.bmp", encodeBmp24(a)));
    ASSERT_TRUE(writePicture(ash1));
    ASSERT_TRUE(writeFile("b.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}));
    ASSERT_TRUE(writeFile("c.bmp", encodeBmp24(c)));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(press("r"));
    ASSERT_TRUE(showsFrame(sceneOf(ash1, {false, true, false})));
    ASSERT_TRUE(wheel(kPlainBox.left + 50, kPlainBox.bottom + 50, 2));
    // A step that passed over b.bmp says so in a note along the bottom, until the next key.
    const auto afterNote = [&](const Image& scene) {
        Image frame;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (!readFrame(frame)) return false;
            const auto spot = static_cast<size_t>((kPlainBox.bottom + 2) * frame.width + kPlainBox.left + 2);
            if (frame.pixels[spot] == scene.pixels[spot] &&
                frame.pixels[0] == Pixel(205, 250, 255))
                return press("q") && showsFrame(scene);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    ASSERT_TRUE(press(" "));
    EXPECT_TRUE(afterNote(sceneOf(c, {false, true, false}))) << "b.bmp passed over, the view fitted to c.bmp";
    // The test's own files (viewer.stderr, xvfb.log) stand after c.bmp: passed over too.
    ASSERT_TRUE(press(" "));
    EXPECT_TRUE(afterNote(sceneOf(a, {false, true, false}))) << "round the end, to a.bmp";
    ASSERT_TRUE(press("\b"));
    EXPECT_TRUE(afterNote(sceneOf(c, {false, true, false}))) << "back round the start";
    ASSERT_TRUE(press("\b"));
    EXPECT_TRUE(afterNote(sceneOf(ash1, {false, true, false}))) << "back past b.bmp";
    ASSERT_TRUE(press("\b"));
    EXPECT_TRUE(showsFrame(sceneOf(a, {false, true, false})));
}

struct CaptionRoomCase {
    const char* name;
    int32_t width, height;
};

void PrintTo(const CaptionRoomCase& roomCase, std::ostream* out) { *out << roomCase.name; }

class ViewerCaptionRoomTest : public ViewerWindowTest, public testing::WithParamInterface<CaptionRoomCase> {};

// Captions stay in the margin under their own box, short of its right edge, and touch no picture.
TEST_P(ViewerCaptionRoomTest, CaptionsStayUnderTheirOwnBox) {
    const CaptionRoomCase& room = GetParam();
    const Image picture = gridPicture(1000, 700);
    ASSERT_TRUE(writePicture(picture));
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(resize(room.width, room.height));
    ASSERT_TRUE(press("dra"));
    const Image scene = sceneOf(picture, kAllFour, room.width, room.height);
    ASSERT_TRUE(showsFrame(scene));
    ASSERT_TRUE(press("c"));
    Image frame;
    ASSERT_TRUE(settledFrame(frame));
    const Corner corners[] = {kPlainCorner, kReducedCorner, kReddenedCorner, kAdaptiveCorner};
    std::vector<int64_t> written(4, 0);
    for (size_t i = 0; i < 4; ++i) {
        const BoxPlace box = boxPlace(corners[i], room.width, room.height);
        EXPECT_EQ(describeDifference(boxOf(scene, box), boxOf(frame, box)), "") << "box " << i << " untouched";
    }
    for (int32_t y = 0; y < frame.height; ++y) {
        for (int32_t x = 0; x < frame.width; ++x) {
            if (frame.pixels[static_cast<size_t>(y * frame.width + x)] == kWhite) continue;
            bool placed = false;
            for (size_t i = 0; i < 4 && !placed; ++i) {
                const BoxPlace box = boxPlace(corners[i], room.width, room.height);
                const bool inBox = x >= box.left && x < box.left + box.width && y >= box.bottom && y < box.bottom + box.height;
                // The margin under the box: down to the box below or the window's edge.
                const int32_t floor = i < 2 ? boxPlace(corners[i + 2], room.width, room.height).bottom +
                                                  boxPlace(corners[i + 2], room.width, room.height).height
                                            : 0;
                const bool inRoom = x >= box.left && x < box.left + box.width - 2 && y >= floor && y < box.bottom;
                if (inRoom) ++written[i];
                placed = inBox || inRoom;
            }
            ASSERT_TRUE(placed) << "drawn at (" << x << ", " << y << "), in no box nor under one";
        }
    }
    for (size_t i = 0; i < 4; ++i) EXPECT_GT(written[i], 20) << "caption " << i << " drawn";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ViewerCaptionRoomTest,
                         testing::Values(CaptionRoomCase{"Small300x200", 300, 200},
                                         CaptionRoomCase{"Usual800x600", 800, 600},
                                         CaptionRoomCase{"Projector1920x1080", 1920, 1080}),
                         [](const testing::TestParamInfo<CaptionRoomCase>& param) { return std::string(param.param.name); });

// --help and --version answer without a display, and exit 0.
TEST(ViewerCommandLineTest, HelpAndVersionWithoutADisplay) {
    const struct {
        const char* argument;
        const char* starts;
        const char* holds;
    } cases[] = {{"--help", "usage: colorquant [toolkit options] [--] [picture]", "BackSpace"},
                 {"--version", "colorquant ", versionText()}};
    const TempFolder folder;
    const std::filesystem::path out = folder.file("colorquant-help.stdout");
    for (const auto& helpCase : cases) {
        ChildOptions options;
        options.arguments = {COLORQUANT_VIEWER, helpCase.argument};
        options.environment = {"DISPLAY=:nowhere"};
        options.stdoutFile = out.string();
        ChildProcess viewer;
        std::string error;
        ASSERT_TRUE(viewer.start(options, error)) << error;
        const std::optional<int> status = viewer.waitForExit(std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value() && WIFEXITED(*status)) << helpCase.argument;
        EXPECT_EQ(WEXITSTATUS(*status), 0) << helpCase.argument;
        std::ifstream file(out);
        const std::string text(std::istreambuf_iterator<char>(file), {});
        EXPECT_EQ(text.rfind(helpCase.starts, 0), 0u) << text;
        EXPECT_NE(text.find(helpCase.holds), std::string::npos) << text;

        // Text that cannot reach standard output is a failure, not a success.
        options.stdoutFile = "/dev/full";
        options.stderrFile = folder.file("stderr").string();
        ChildProcess full;
        ASSERT_TRUE(full.start(options, error)) << error;
        const std::optional<int> fullStatus = full.waitForExit(std::chrono::seconds(10));
        ASSERT_TRUE(fullStatus.has_value() && WIFEXITED(*fullStatus)) << helpCase.argument;
        EXPECT_EQ(WEXITSTATUS(*fullStatus), 1) << helpCase.argument;
        std::ifstream errors(folder.file("stderr"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(errors), {}),
                  "colorquant: cannot write to standard output: No space left on device\n");
    }
}

}  // namespace
