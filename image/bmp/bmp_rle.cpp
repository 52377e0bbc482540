#include "image/bmp/bmp_rle.h"

#include <algorithm>

namespace colorquant {

namespace {

constexpr uint8_t kEscape = 0;
constexpr uint8_t kEndOfLine = 0;
constexpr uint8_t kEndOfBitmap = 1;
constexpr uint8_t kDelta = 2;

// The drawing position. x may run past the right edge, where writes are dropped; every code
// moves it by at most 255, so it stays far from overflowing.
struct Cursor {
    size_t width;
    size_t height;
    Pixel* pixels;
    size_t x = 0;
    size_t y = 0;

    // Where the next count pixels go, and how many of them fit in the row (none past the edge).
    Pixel* row(size_t count, size_t& fits) const {
        fits = x < width ? std::min(count, width - x) : 0;
        return fits == 0 ? nullptr : pixels + y * width + x;
    }
};

}  // namespace

BmpStatus decodeRle(ByteSpan stream, bool fourBit, const Palette& palette, int32_t width, int32_t height,
                    Pixel* pixels) {
    Cursor c{static_cast<size_t>(width), static_cast<size_t>(height), pixels};
    const uint8_t* p = stream.data();
    const uint8_t* const end = p + stream.size();
    const Pixel* colors = palette.colors.data();

    while (c.y < c.height) {
        if (end - p < 2) return BmpStatus::truncated;
        const uint8_t count = p[0];
        const uint8_t value = p[1];
        p += 2;
        if (count != kEscape) {
            // An encoded run: one index, or in RLE4 two indices taking turns.
            size_t n = 0;
            Pixel* out = c.row(count, n);
            if (fourBit) {
                const Pixel pair[2] = {colors[value >> 4], colors[value & 0x0F]};
                for (size_t i = 0; i < n; ++i) out[i] = pair[i & 1];
            } else {
                std::fill(out, out + n, colors[value]);
            }
            c.x += count;
        } else if (value == kEndOfLine) {
            c.x = 0;
            ++c.y;
        } else if (value == kEndOfBitmap) {
            break;
        } else if (value == kDelta) {
            if (end - p < 2) return BmpStatus::truncated;
            c.x += p[0];
            c.y += p[1];
            p += 2;
        } else {
            // An absolute run of `value` indices, padded to a whole number of 16-bit words.
            const size_t dataBytes = fourBit ? (size_t{value} + 1) / 2 : value;
            const size_t paddedBytes = (dataBytes + 1) / 2 * 2;
            if (static_cast<size_t>(end - p) < paddedBytes) return BmpStatus::truncated;
            size_t n = 0;
            Pixel* out = c.row(value, n);
            for (size_t i = 0; i < n; ++i) {
                const uint8_t index = fourBit ? static_cast<uint8_t>((i & 1) != 0 ? p[i / 2] & 0x0F : p[i / 2] >> 4) : p[i];
                out[i] = colors[index];
            }
            c.x += value;
            p += paddedBytes;
        }
    }
    return BmpStatus::ok;
}

}  // namespace colorquant
