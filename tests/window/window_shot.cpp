// Saves the viewer's window as a PNG file, optionally after pressing keys in it:
//   window_shot [--press KEYS] OUT.png
// It talks to the X server named by DISPLAY and waits for the window to appear. With --press
// it waits for the keys' effect to be drawn (the window changes, then holds still); without
// it, for the window to hold still. It exits non-zero if any of that does not happen in time.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_compare.h"
#include "viewer_layout.h"
#include "x_window.h"

namespace {

using std::chrono::milliseconds;

void putBe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    putBe32(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers the chunk's type and data.
    const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
    putBe32(out, static_cast<uint32_t>(crc));
}

// An 8-bit RGB PNG, rows from the top as PNG stores them, each with filter type 0.
bool encodePng(const Image& frame, std::vector<uint8_t>& png) {
    const auto width = static_cast<size_t>(frame.width);
    const auto height = static_cast<size_t>(frame.height);
    std::vector<uint8_t> raw;
    raw.reserve(height * (1 + width * 3));
    for (size_t row = height; row-- > 0;) {
        raw.push_back(0);
        for (size_t x = 0; x < width; ++x) {
            const Pixel& p = frame.pixels[row * width + x];
            raw.insert(raw.end(), {p.red, p.green, p.blue});
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return false;
    packed.resize(packedSize);

    std::vector<uint8_t> header;
    putBe32(header, static_cast<uint32_t>(width));
    putBe32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits a channel, RGB, deflate, no interlace

    png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", {});
    return true;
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

int fail(const std::string& message) {
    std::fprintf(stderr, "window_shot: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string keys;
    std::string outFile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--press") == 0 && i + 1 < argc) {
            keys = argv[++i];
        } else if (outFile.empty() && argv[i][0] != '-') {
            outFile = argv[i];
        } else {
            return fail("usage: window_shot [--press KEYS] OUT.png");
        }
    }
    if (outFile.empty()) return fail("usage: window_shot [--press KEYS] OUT.png");

    const char* const displayName = std::getenv("DISPLAY");
    XConnection x;
    if (displayName == nullptr || !x.open(displayName)) return fail("cannot connect to the X server in DISPLAY");
    const Window window = waitForWindow(x.display(), std::string(kWindowTitle), milliseconds(20000));
    if (window == 0) return fail("the viewer's window did not appear");

    Image frame;
    if (keys.empty()) {
        if (!settledFrame(x.display(), window, nullptr, frame)) return fail("the window did not settle");
    } else {
        Image before;
        if (!readWindow(x.display(), window, before)) return fail("cannot read the window");
        if (!focusWindow(x.display(), window) || !pressKeys(x.display(), keys)) return fail("cannot press " + keys);
        if (!settledFrame(x.display(), window, &before, frame)) return fail("the window did not change after " + keys);
    }

    std::vector<uint8_t> png;
    if (!encodePng(frame, png)) return fail("cannot compress the picture");
    std::ofstream file(outFile, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!file.flush()) return fail("cannot write " + outFile);
    return 0;
}
