// One run of the viewer as its user meets it: a virtual X server and an empty working folder
// of the test's own, the real program started there, its window found by its title and given
// the keyboard, real key presses, and the window's pixels read back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "image/image.h"
#include "support/temp_folder.h"
#include "viewer_layout.h"
#include "x_window.h"
#include "xvfb_server.h"

namespace colorquant {

class ViewerWindowTest : public testing::Test {
protected:
    // Starts the X server. Without Xvfb the test is skipped, except in CI, where it fails.
    void SetUp() override;
    void TearDown() override;

    // ash1.bmp in the viewer's working folder.
    std::filesystem::path pictureFile() const { return folder_.file("ash1.bmp"); }
    testing::AssertionResult writePicture(const Image& picture) const;
    // Any bytes, as a file of that name in the viewer's working folder.
    testing::AssertionResult writeFile(const std::filesystem::path& name, const std::vector<uint8_t>& bytes) const;
    void removePicture() const;

    // Starts the viewer in the working folder, with these command-line arguments after the
    // program's name, waits for its window and gives it the keyboard.
    testing::AssertionResult startViewer(const std::vector<std::string>& arguments = {});
    // A folder inside the working folder that the next startViewer starts the viewer in.
    void startViewerIn(const std::filesystem::path& subfolder) { subfolder_ = subfolder; }
    // Variables ("NAME=VALUE") the next startViewer adds to the viewer's environment.
    void addViewerEnvironment(const std::string& variable) { extraEnvironment_.push_back(variable); }
    testing::AssertionResult press(std::string_view keys);
    // The mouse, at window pixels counted from the window's lower-left corner.
    testing::AssertionResult wheel(int x, int y, int steps);
    testing::AssertionResult drag(int fromX, int fromY, int toX, int toY);
    testing::AssertionResult pointTo(int x, int y);
    testing::AssertionResult resize(int width, int height);
    // The window as it is now.
    testing::AssertionResult readFrame(Image& frame);
    // Reads the window until it shows exactly the expected frame, or fails after the timeout.
    testing::AssertionResult showsFrame(const Image& expected,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The window once two reads 200 ms apart agree.
    testing::AssertionResult settledFrame(Image& frame);
    // The window shows the expected frame now and on every read for the whole duration.
    testing::AssertionResult keepsFrame(const Image& expected, std::chrono::milliseconds duration);
    testing::AssertionResult windowPlace(WindowPlace& place);
    // The viewer's wait status, once it has ended within the timeout.
    std::optional<int> viewerExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // What the viewer has written so far.
    std::string viewerStderr() const;
    std::string viewerStdout() const;
    const std::filesystem::path& folder() const { return folder_.path(); }
    // Runs another GLUT program on the same X server, reads its window (titled title) once it
    // has drawn something other than white and holds still, and ends it before the viewer starts,
    // so that it covers nothing of the viewer's window.
    testing::AssertionResult paintedByOtherProgram(const std::vector<std::string>& arguments, const std::string& title,
                                                   Image& frame);
    // Waits until the viewer's standard error holds exactly the expected text.
    testing::AssertionResult writesErrors(const std::string& expected);
    // The line the viewer should write for a file of its working folder that does not load, with
    // the reason the loaders give for it: "colorquant: NAME: REASON".
    std::string expectedFailureLine(const char* file, const char* shownAs) const;
    const std::string& display() const { return server_.display(); }
    // The most memory the running viewer has held so far (VmHWM), in bytes; 0 if unknown.
    uint64_t viewerPeakMemory() const;

private:
    // Succeeds while the viewer runs; once it has ended, fails with how it ended.
    testing::AssertionResult viewerRunning();

    TempFolder folder_;
    XvfbServer server_;
    XConnection x_;
    ChildProcess viewer_;
    Window window_ = 0;
    std::vector<std::string> extraEnvironment_;
    std::filesystem::path subfolder_;
};

}  // namespace colorquant
