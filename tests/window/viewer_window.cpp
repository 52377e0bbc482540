/*
 * Runs the viewer as a child process on an Xvfb server and lets the tests act on its window and
 * read back what it shows. SetUp starts the server and connects to it; startViewer then launches
 * the program and keeps its window in window_, which the input and reading methods use, so it has
 * to come before them. The viewer draws in its own time, so checks poll the window against a
 * deadline instead of trusting one reading. Its standard output and error go to files in folder_,
 * from which the text checks read them. Failures come back as results carrying a reason, so a test
 * can assert on each step.
 */
#include "viewer_window.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "frame_compare.h"
#include "image/bmp/bmp_encode.h"
#include "image/failure.h"

namespace colorquant {

namespace {

// Only the exact text "true" counts: "1" or "TRUE" gives false. The null check has to come first,
// since a string_view cannot be made from a null pointer.
bool inCi() {
    const char* const ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

// The GL driver, loaded and unloaded at run time, leaves allocations behind at exit that
// LeakSanitizer cannot attribute; a viewer built with the sanitizers still has every memory
// access checked, but its exit is not failed for the driver's leaks.
std::string viewerSanitizerOptions() {
    // Options already set are kept in front, because the sanitizer lets a later setting win:
    // "halt_on_error=1" becomes "ASAN_OPTIONS=halt_on_error=1:detect_leaks=0".
    const char* const given = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (given != nullptr && *given != '\0' ? std::string(given) + ":" : "") +
           "detect_leaks=0";
}

// A file that cannot be opened reads as empty text, so callers cannot tell it from an empty file.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

testing::AssertionResult ViewerWindowTest::viewerRunning() {
    if (viewer_.running()) return testing::AssertionSuccess();
    // The zero timeout only collects the status of a process that has already ended. If there is
    // none to collect, the message stays without a cause.
    const std::optional<int> status = viewer_.waitForExit(std::chrono::milliseconds(0));
    testing::AssertionResult failure = testing::AssertionFailure() << "the viewer has ended";
    if (status && WIFEXITED(*status)) failure << " with exit status " << WEXITSTATUS(*status);
    if (status && WIFSIGNALED(*status)) failure << " by signal " << WTERMSIG(*status);
    return failure;
}

void ViewerWindowTest::SetUp() {
    // In CI a missing server fails the test, so that a whole suite of skipped tests cannot pass
    // for a success; elsewhere it only skips. Both macros return from SetUp at once.
    if (!xvfbInstalled()) {
        if (inCi()) FAIL() << "Xvfb is not installed (Debian package xvfb); the window tests cannot run";
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb); the window tests need it";
    }
    std::string error;
    ASSERT_TRUE(server_.start(folder_.file("xvfb.log").string(), error)) << error;
    ASSERT_TRUE(x_.open(server_.display())) << "cannot connect to the X server at " << server_.display();
}

void ViewerWindowTest::TearDown() {
    // googletest calls TearDown even after SetUp failed or skipped, so these calls can meet
    // objects that were never started. The server goes last because the viewer and the test are
    // both its clients, and Xlib by default ends a process whose connection breaks.
    viewer_.stop();
    x_.close();
    server_.stop();
}

testing::AssertionResult ViewerWindowTest::writePicture(const Image& picture) const {
    if (writeBmp24(pictureFile().c_str(), picture)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "cannot write " << pictureFile();
}

testing::AssertionResult ViewerWindowTest::writeFile(const std::filesystem::path& name,
                                                     const std::vector<uint8_t>& bytes) const {
    // The name is taken from the root of the folder, not from subfolder_, where the viewer runs.
    // An absolute name would replace the folder altogether.
    const std::filesystem::path path = folder_.path() / name;
    if (writeFileBytes(path, bytes)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "cannot write " << path;
}

// A picture that is already gone is no error; any other failure to remove it throws.
void ViewerWindowTest::removePicture() const { std::filesystem::remove(pictureFile()); }

testing::AssertionResult ViewerWindowTest::startViewer(const std::vector<std::string>& arguments) {
    ChildOptions options;
    options.arguments = {COLORQUANT_VIEWER};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.workingDirectory = (folder_.path() / subfolder_).string();
    options.environment = {"DISPLAY=" + server_.display(), viewerSanitizerOptions()};
    options.environment.insert(options.environment.end(), extraEnvironment_.begin(), extraEnvironment_.end());
    options.stderrFile = folder_.file("viewer.stderr").string();
    options.stdoutFile = folder_.file("viewer.stdout").string();
    std::string error;
    if (!viewer_.start(options, error)) return testing::AssertionFailure() << error;
    window_ = waitForWindow(x_.display(), std::string(kWindowTitle), std::chrono::seconds(20));
    if (window_ == 0) return testing::AssertionFailure() << "no window titled \"" << kWindowTitle << "\" appeared";
    // press names no window, so its keys reach the viewer only while this window has the focus.
    if (!focusWindow(x_.display(), window_)) return testing::AssertionFailure() << "the window did not take the focus";
    return testing::AssertionSuccess();
}

// Positive steps zoom in and negative ones out; x and y count from the window's lower-left corner.
// Success does not vouch for a redraw, so follow it with a check that waits for the frame.
testing::AssertionResult ViewerWindowTest::wheel(int x, int y, int steps) {
    if (turnWheel(x_.display(), window_, x, y, steps)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "cannot turn the wheel over the window";
}

testing::AssertionResult ViewerWindowTest::drag(int fromX, int fromY, int toX, int toY) {
    if (dragPointer(x_.display(), window_, fromX, fromY, toX, toY)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "cannot drag over the window";
}

testing::AssertionResult ViewerWindowTest::pointTo(int x, int y) {
    if (movePointer(x_.display(), window_, x, y)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "cannot move the pointer over the window";
}

// Success speaks for the window's size, not for its content, which the viewer may still have to
// redraw.
testing::AssertionResult ViewerWindowTest::resize(int width, int height) {
    if (resizeWindow(x_.display(), window_, width, height, std::chrono::seconds(10))) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the window did not take the size " << width << "x" << height;
}

testing::AssertionResult ViewerWindowTest::readFrame(Image& frame) {
    // Asked first, so that a viewer that crashed is reported with its exit status or signal rather
    // than as an unreadable window.
    if (testing::AssertionResult running = viewerRunning(); !running) return running;
    if (readWindow(x_.display(), window_, frame)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the window cannot be read";
}

std::string ViewerWindowTest::viewerStderr() const { return fileText(folder_.file("viewer.stderr")); }

testing::AssertionResult ViewerWindowTest::paintedByOtherProgram(const std::vector<std::string>& arguments,
                                                                 const std::string& title, Image& frame) {
    ChildOptions options;
    options.arguments = arguments;
    options.environment = {"DISPLAY=" + server_.display(), viewerSanitizerOptions()};
    ChildProcess painter;
    std::string error;
    if (!painter.start(options, error)) return testing::AssertionFailure() << error;
    const Window window = waitForWindow(x_.display(), title, std::chrono::seconds(20));
    if (window == 0) return testing::AssertionFailure() << "no window titled \"" << title << "\" appeared";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Image previous;
    bool settled = false;
    while (!settled && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!readWindow(x_.display(), window, frame)) continue;
        // Two equal readings are not enough, since a window still blank would pass as settled; at
        // least one pixel must differ from white.
        const bool drawn = std::any_of(frame.pixels.begin(), frame.pixels.end(), [](const Pixel& p) { return !(p == kWhite); });
        settled = drawn && describeDifference(previous, frame).empty();
        previous = frame;
    }
    painter.stop();
    // Waits until the title is gone, so that a later search for the same title cannot find this
    // painter's window.
    while (waitForWindow(x_.display(), title, std::chrono::milliseconds(0)) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (settled) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the window titled \"" << title << "\" did not settle on a drawing";
}

// The whole of standard error must equal the expected text, so earlier messages in the file have
// to be part of it.
testing::AssertionResult ViewerWindowTest::writesErrors(const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string seen = viewerStderr();
    while (seen != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = viewerStderr();
    }
    if (seen == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "standard error holds \"" << seen << "\", expected \"" << expected << "\"";
}

std::string ViewerWindowTest::expectedFailureLine(const char* file, const char* shownAs) const {
    Image image;
    // The test loads the same file itself to learn the reason, and lastLoadFailure must be read
    // before any other load. Should the load succeed, the text returned lacks the viewer's prefix
    // and newline, so a comparison with the viewer's output fails and shows why.
    if (image.loadTrueColor((folder_.path() / file).c_str()) == 0) return "the test's own load of the file succeeded";
    return std::string("colorquant: ") + shownAs + ": " + describeFailure(lastLoadFailure()) + "\n";
}

uint64_t ViewerWindowTest::viewerPeakMemory() const {
    std::ifstream status("/proc/" + std::to_string(viewer_.pid()) + "/status");
    std::string line;
    // VmHWM is the peak resident size in kB, and stoull skips the blanks and stops at the unit:
    // "VmHWM:    2048 kB" gives 2048 * 1024 = 2097152 bytes. A process that has ended has no such
    // line and gives 0, so a test of an upper limit should also rule out 0.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

std::string ViewerWindowTest::viewerStdout() const { return fileText(folder_.file("viewer.stdout")); }

testing::AssertionResult ViewerWindowTest::press(std::string_view keys) {
    if (pressKeys(x_.display(), keys)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the X server has no key for one of \"" << keys << "\"";
}

testing::AssertionResult ViewerWindowTest::showsFrame(const Image& expected, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Image seen;
    while (true) {
        if (testing::AssertionResult running = viewerRunning(); !running) return running;
        // A redraw may still be on its way: read again until it has come or the time is up.
        if (readWindow(x_.display(), window_, seen) && describeDifference(expected, seen).empty())
            return testing::AssertionSuccess();
        // Checked after the reading, so even a timeout of zero compares the window once. An
        // unreadable window is tried again until then, too.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!readWindow(x_.display(), window_, seen)) return testing::AssertionFailure() << "the window cannot be read";
    return testing::AssertionFailure() << "after " << timeout.count() << " ms the window still differs: "
                                       << describeDifference(expected, seen);
}

testing::AssertionResult ViewerWindowTest::settledFrame(Image& frame) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Image previous;
    // The first reading goes into previous, so each comparison spans a pause of at least 200 ms.
    // On success frame holds the later of two equal readings; a drawing that pauses for longer
    // than that also counts as settled.
    if (testing::AssertionResult read = readFrame(previous); !read) return read;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (testing::AssertionResult read = readFrame(frame); !read) return read;
        if (describeDifference(previous, frame).empty()) return testing::AssertionSuccess();
        previous = frame;
    }
    return testing::AssertionFailure() << "the window did not hold still";
}

// The reverse of showsFrame: the first reading that differs fails at once, so the window must
// already show the expected frame when this is called. At least one reading is made even for a
// duration of zero, but a change that comes and goes between two readings is not seen.
testing::AssertionResult ViewerWindowTest::keepsFrame(const Image& expected, std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    Image seen;
    do {
        if (testing::AssertionResult running = viewerRunning(); !running) return running;
        if (!readWindow(x_.display(), window_, seen)) return testing::AssertionFailure() << "the window cannot be read";
        const std::string difference = describeDifference(expected, seen);
        if (!difference.empty()) return testing::AssertionFailure() << "the window changed: " << difference;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return testing::AssertionSuccess();
}

testing::AssertionResult ViewerWindowTest::windowPlace(WindowPlace& place) {
    // The qualifier is needed: inside the class the plain name finds this method, which hides the
    // free function.
    if (colorquant::windowPlace(x_.display(), window_, place)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the window is gone";
}

std::optional<int> ViewerWindowTest::viewerExit(std::chrono::milliseconds timeout) {
    // The status is in the form wait gives, as viewerRunning decodes it, so take the exit code out
    // with WIFEXITED and WEXITSTATUS before comparing it.
    return viewer_.waitForExit(timeout);
}

}  // namespace colorquant
