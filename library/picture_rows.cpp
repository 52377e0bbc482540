/*
 * Validates a caller's picture and then hands its colors to the quantizer, top row first, read in
 * place where the layout allows and from a packed copy otherwise. checkRows has to succeed first:
 * the other functions check nothing themselves, and their row addresses and pixel counts rest on
 * the limits it sets.
 */
#include "library/picture_rows.h"

#include <cstdint>

#include "image/huge_pages.h"
#include "image/pixel_limit.h"
#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

constexpr size_t kRowBlock = 64;
constexpr size_t kMaxWorkers = 16;

}  // namespace

Error checkRows(const ImageRows& picture) {
    if (picture.pixels() == nullptr) return Error::noPixels;
    if (picture.width() < 1 || picture.height() < 1) return Error::badSize;
    if (picture.channels() != Channels::rgb && picture.channels() != Channels::rgba) return Error::badChannels;
    if (picture.rowOrder() != RowOrder::topDown && picture.rowOrder() != RowOrder::bottomUp) return Error::badRowOrder;
    // Cast only after the size check above, since a negative width would turn into a huge unsigned
    // number.
    const uint64_t width = static_cast<uint64_t>(picture.width());
    const uint64_t height = static_cast<uint64_t>(picture.height());
    // Both below 2^31: neither product overflows.
    if (width * height > kMaxPixelCount) return Error::tooManyPixels;
    const uint64_t rowBytes = width * bytesPerPixel(picture);
    const size_t stride = picture.stride();
    if (stride < rowBytes) return Error::shortStride;
    // The last row's end, height - 1 strides on, must be an address; and so must a step of
    // height strides back, for a writer that walks bottom-up rows from the top.
    if (height > 1 && stride > (SIZE_MAX - rowBytes) / (height - 1)) return Error::rowsPastMemory;
    // Divides so that the test itself cannot overflow. rgbaRowsOf relies on this bound when it
    // casts the stride to ptrdiff_t and negates it.
    if (stride > size_t(PTRDIFF_MAX) / height) return Error::rowsPastMemory;
    // The last row counts without its padding: 10 x 3 RGB pixels at a stride of 32 span 2 * 32 +
    // 30 = 94 bytes, not 96.
    const uint64_t span = (height - 1) * stride + rowBytes;
    if (span > UINTPTR_MAX - reinterpret_cast<uintptr_t>(picture.pixels())) return Error::rowsPastMemory;
    return Error::none;
}

bool isOpaque(const ImageRows& picture) {
    if (picture.channels() == Channels::rgb) return true;
    const size_t width = static_cast<size_t>(picture.width());
    for (int32_t y = 0; y < picture.height(); ++y) {
        const uint8_t* const row = rowFromTop(picture, y);
        uint8_t all = 255;
        // The AND stays 255 only if every alpha in the row is 255; a single 254 clears a bit for
        // good. The result is tested once a row, which keeps the inner loop free of branches.
        for (size_t x = 0; x < width; ++x) all &= row[x * 4 + 3];
        if (all != 255) return false;
    }
    return true;
}

std::vector<Pixel> packedColors(const ImageRows& picture) {
    const size_t width = static_cast<size_t>(picture.width());
    const size_t count = width * static_cast<size_t>(picture.height());
    std::vector<Pixel> colors;
    colors.reserve(count);
    // Between reserve and resize on purpose: the memory exists but is not yet written, and resize,
    // staying within the capacity, does not move it.
    adviseHugePages(colors.data(), count * sizeof(Pixel));
    colors.resize(count);
    const size_t step = bytesPerPixel(picture);
    forEachBlock(static_cast<size_t>(picture.height()), kRowBlock, kMaxWorkers, [&](size_t first, size_t last, size_t) {
        for (size_t y = first; y < last; ++y) {
            const uint8_t* const row = rowFromTop(picture, static_cast<int32_t>(y));
            // Each row has its own stretch of the output, so blocks can run in parallel without a
            // lock.
            Pixel* const out = colors.data() + y * width;
            for (size_t x = 0; x < width; ++x) {
                const uint8_t* const p = row + x * step;
                out[x] = Pixel(p[2], p[1], p[0]);
            }
        }
    });
    return colors;
}

// The span owns nothing: it points into the caller's pixels or into spare, so whichever it is must
// outlive it unchanged.
PixelSpan colorsOf(const ImageRows& picture, std::vector<Pixel>& spare) {
    const size_t count = static_cast<size_t>(picture.width()) * static_cast<size_t>(picture.height());
    // A single row reads the same in either order, so bottom-up passes at height 1. At a width of
    // 10 the stride must be exactly 30; 32 takes the copy.
    const bool packedRgb = picture.channels() == Channels::rgb &&
                           (picture.rowOrder() == RowOrder::topDown || picture.height() == 1) &&
                           picture.stride() == static_cast<size_t>(picture.width()) * sizeof(Pixel);
    static_assert(sizeof(Pixel) == 3 && alignof(Pixel) == 1, "a Pixel is the three bytes of an RGB sample");
    // A whole picture's worth of memory and a pass over it spared: for the command line's
    // pictures, the largest share of its peak.
    if (packedRgb) return PixelSpan(reinterpret_cast<const Pixel*>(picture.pixels()), count);
    spare = packedColors(picture);
    return PixelSpan(spare);
}

}  // namespace colorquant
