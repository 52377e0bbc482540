// Saves the viewer's window as a PNG file, optionally after pressing keys or turning the wheel
// in it:
//   window_shot [--size WIDTH HEIGHT] [--press KEYS] [--wheel X Y STEPS] [--point X Y] OUT.png
// It talks to the X server named by DISPLAY and waits for the window to appear. --wheel turns
// the wheel STEPS clicks toward the picture (away for a negative count) with the pointer at
// window pixel (X, Y) from the lower-left corner, after the keys. With either it waits for
// their effect to be drawn (--point, last, moves the pointer to window pixel (X, Y) from the
// lower-left corner, for the views that follow it) (the window changes, then holds still); without them, for the
// window to hold still. It exits non-zero if any of that does not happen in time.
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame_compare.h"
#include "viewer_layout.h"
#include "x_window.h"

using namespace colorquant;

namespace {

using std::chrono::milliseconds;

// Writes the frame as an 8-bit RGB PNG through libpng; rows from the top, as PNG stores them.
bool writePng(const std::string& fileName, const Image& frame) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(frame.width);
    png.height = static_cast<png_uint_32>(frame.height);
    png.format = PNG_FORMAT_RGB;
    // A negative row stride tells libpng that the rows in memory are bottom-up; it is still
    // handed the start of the buffer.
    const auto stride = static_cast<png_int_32>(frame.width) * 3;
    const int written = png_image_write_to_file(&png, fileName.c_str(), 0, frame.pixels.data(), -stride, nullptr);
    png_image_free(&png);
    return written != 0;
}

bool sameFrame(const Image& a, const Image& b) { return describeDifference(a, b).empty(); }

// Reads the window until two reads a little apart agree and, when a frame to move away from
// is given, differ from it.
bool settledFrame(Display* display, Window window, const Image* changedFrom, Image& frame) {
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(10000);
    Image previous;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(100));
        if (!readWindow(display, window, frame)) return false;
        const bool moved = changedFrom == nullptr || !sameFrame(frame, *changedFrom);
        if (moved && !previous.pixels.empty() && sameFrame(frame, previous)) return true;
        previous = frame;
    }
    return false;
}

const char* const kUsage =
    "usage: window_shot [--size WIDTH HEIGHT] [--press KEYS] [--wheel X Y STEPS] [--point X Y] OUT.png";

int fail(const std::string& message) {
    std::fprintf(stderr, "window_shot: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string keys;
    std::string outFile;
    int wheelX = 0, wheelY = 0, wheelSteps = 0;
    int width = 0, height = 0;
    int pointX = -1, pointY = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 2 < argc) {
            width = std::atoi(argv[i + 1]);
            height = std::atoi(argv[i + 2]);
            i += 2;
        } else if (std::strcmp(argv[i], "--press") == 0 && i + 1 < argc) {
            keys = argv[++i];
        } else if (std::strcmp(argv[i], "--wheel") == 0 && i + 3 < argc) {
            wheelX = std::atoi(argv[i + 1]);
            wheelY = std::atoi(argv[i + 2]);
            wheelSteps = std::atoi(argv[i + 3]);
            i += 3;
        } else if (std::strcmp(argv[i], "--point") == 0 && i + 2 < argc) {
            pointX = std::atoi(argv[i + 1]);
            pointY = std::atoi(argv[i + 2]);
            i += 2;
        } else if (outFile.empty() && argv[i][0] != '-') {
            outFile = argv[i];
        } else {
            return fail(kUsage);
        }
    }
    if (outFile.empty()) return fail(kUsage);

    const char* const displayName = std::getenv("DISPLAY");
    XConnection x;
    if (displayName == nullptr || !x.open(displayName)) return fail("cannot connect to the X server in DISPLAY");
    const Window window = waitForWindow(x.display(), std::string(kWindowTitle), milliseconds(20000));
    if (window == 0) return fail("the viewer's window did not appear");

    // The window first takes the size asked for, then the keys and the wheel come.
    if (width > 0 && height > 0 && !resizeWindow(x.display(), window, width, height, milliseconds(10000)))
        return fail("the window did not take the size asked for");
    Image frame;
    const bool pointing = pointX >= 0 && pointY >= 0;
    if (keys.empty() && wheelSteps == 0 && !pointing) {
        if (!settledFrame(x.display(), window, nullptr, frame)) return fail("the window did not settle");
    } else {
        Image before;
        if (!readWindow(x.display(), window, before)) return fail("cannot read the window");
        if (!keys.empty() && (!focusWindow(x.display(), window) || !pressKeys(x.display(), keys)))
            return fail("cannot press " + keys);
        if (wheelSteps != 0 && !turnWheel(x.display(), window, wheelX, wheelY, wheelSteps))
            return fail("cannot turn the wheel");
        if (pointing && !movePointer(x.display(), window, pointX, pointY)) return fail("cannot move the pointer");
        if (!settledFrame(x.display(), window, &before, frame)) return fail("the window did not change");
    }

    if (frame.pixels.empty() || !writePng(outFile, frame)) return fail("cannot write " + outFile);
    return 0;
}
