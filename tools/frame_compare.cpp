/*
 * Builds expected frames in memory and explains how a frame read back differs from them. A frame
 * starts as one color, pictures are pasted onto it, and the comparison turns the result into text,
 * where an empty text means equal. Pixels lie row by row from the bottom.
 */
#include "frame_compare.h"

#include <algorithm>
#include <sstream>

namespace colorquant {

namespace {

// In an 800-wide picture (3, 2) is index 2 * 800 + 3 = 1603. Nothing is checked here; callers keep
// x and y within the picture.
const Pixel& at(const Image& picture, int32_t x, int32_t y) {
    return picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)];
}


std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "rgb(" << int(p.red) << "," << int(p.green) << "," << int(p.blue) << ")";
}

}  // namespace

Image filledFrame(int32_t width, int32_t height, Pixel color) {
    Image frame;
    frame.width = width;
    frame.height = height;
    frame.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), color);
    return frame;
}

void paste(Image& frame, const Image& picture, int32_t left, int32_t bottom) {
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) frame.setPixel(left + x, bottom + y, at(picture, x, y));
}

// Differing sizes return early, since the loops index both pictures by the expected size.
std::string describeDifference(const Image& expected, const Image& seen) {
    std::ostringstream out;
    if (expected.width != seen.width || expected.height != seen.height) {
        out << "the window is " << seen.width << "x" << seen.height << ", expected " << expected.width << "x"
            << expected.height;
        return out.str();
    }
    long differing = 0;
    // The box starts inside out, so the first differing pixel sets all four sides: (3, 2) alone
    // gives 3..3 and 2..2.
    int32_t left = expected.width, right = -1, bottom = expected.height, top = -1;
    std::ostringstream first;
    for (int32_t y = 0; y < expected.height; ++y) {
        for (int32_t x = 0; x < expected.width; ++x) {
            if (at(expected, x, y) == at(seen, x, y)) continue;
            // Only the first five are spelled out; the count and the box still cover the rest.
            if (differing < 5)
                first << "\n  at (" << x << ", " << y << ") from the lower left: " << at(seen, x, y) << ", expected "
                      << at(expected, x, y);
            ++differing;
            left = std::min(left, x);
            right = std::max(right, x);
            bottom = std::min(bottom, y);
            top = std::max(top, y);
        }
    }
    if (differing == 0) return {};
    out << differing << " pixels differ, within x " << left << ".." << right << " and y " << bottom << ".." << top
        << first.str();
    return out.str();
}

}  // namespace colorquant
