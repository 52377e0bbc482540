// The one list of formats this reader decodes: header family x bits per pixel x compression.
#pragma once

#include <cstdint>

#include "image/bmp/bmp_headers.h"

namespace colorquant {

enum class PixelEncoding {
    indexed,    // 1, 2, 4 or 8 bits of palette index per pixel
    rle8,       // run-length coded 8-bit palette indices
    rle4,       // run-length coded 4-bit palette indices
    bgr24,      // blue, green, red bytes
    bgrx32,     // blue, green, red and an unused byte
    bitFields,  // 16 or 32-bit pixels cut into channels by masks
};

struct BmpFormat {
    uint8_t families;  // bit set of HeaderFamily values the row applies to
    uint16_t bitsPerPixel;
    uint32_t compression;
    PixelEncoding encoding;
    // For bit fields without masks in the file: the masks the format implies.
    const ChannelMasks* impliedMasks;
};

inline constexpr bool isPaletted(PixelEncoding encoding) {
    return encoding == PixelEncoding::indexed || encoding == PixelEncoding::rle8 || encoding == PixelEncoding::rle4;
}

inline constexpr bool isRunLength(PixelEncoding encoding) {
    return encoding == PixelEncoding::rle8 || encoding == PixelEncoding::rle4;
}

// The row of the table that matches the headers, or nullptr for a format not decoded here.
const BmpFormat* findBmpFormat(const BmpHeaders& headers);

}  // namespace colorquant
