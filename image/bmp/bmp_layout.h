// The checked geometry of a picture: its size, its row order and where its pixel bytes are,
// computed so that nothing overflows, before anything is allocated.
#pragma once

#include <cstdint>

#include "image/bmp/bmp_formats.h"
#include "image/bmp/bmp_headers.h"

namespace colorquant {

// A run-length stream can claim a picture far larger than its bytes: two bytes end the
// bitmap, and a few deltas skip thousands of rows. Such a picture may hold at most this many
// pixels per byte of stream (a run of 255 pixels costs 2 bytes, so every honest picture made of
// runs stays below it), and any picture up to kRleFreePixels is allowed whatever its stream.
// So a 20-byte file cannot make the reader allocate and clear gigabytes.
inline constexpr uint64_t kRlePixelsPerByte = 256;
inline constexpr uint64_t kRleFreePixels = uint64_t{1} << 16;

// A run-length stream whose every code paints or skips at least one pixel of the picture needs
// at most 4 bytes per pixel (a delta for each) and 2 per row (its end of line); the reader reads
// no more of a stream than that, so a tiny picture at the start of a huge file costs a tiny read.
inline constexpr uint64_t kRleBytesPerPixel = 4;
inline constexpr uint64_t kRleBytesPerRow = 2;

struct BmpLayout {
    int32_t width = 0;       // > 0
    int32_t height = 0;      // > 0, whatever the row order
    bool topDown = false;    // the first stored row is the top row
    uint64_t rowStride = 0;  // bytes from one stored row to the next (uncompressed formats)
    uint64_t rowBytes = 0;   // bytes of pixels in a row, without its filler (uncompressed formats)
    uint64_t pixelDataOffset = 0;
    // The bytes from pixelDataOffset on that the decoder reads: every row, the last one without
    // its filler; or the run-length stream up to the end of the file or what it can use.
    uint64_t pixelDataBytes = 0;
};

// Checks the plane count, the dimensions, the pixel limit (maxPixels, at most kMaxPixelCount),
// and that the pixel data lies inside a file of fileSize bytes after the headers: every row for
// an uncompressed format, the start of the stream for run lengths.
BmpStatus planPicture(const BmpHeaders& headers, const BmpFormat& format, uint64_t fileSize, uint64_t maxPixels,
                      BmpLayout& layout);

}  // namespace colorquant
