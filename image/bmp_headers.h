// The BMP file and information headers, and the checked layout of the pixel rows they describe.
#pragma once

#include <cstdint>

#include "image/byte_reader.h"

// Far above any photograph (16384 x 16384), low enough that the pixels of the largest
// accepted picture fit comfortably in memory.
inline constexpr uint64_t kMaxPixelCount = uint64_t{1} << 28;

enum class BmpStatus {
    ok,
    truncated,          // the file ends before its headers or its last pixel row do
    unsupportedFormat,  // a header size, bit depth or compression this reader does not decode
    badDimensions,      // zero or negative width, zero height
    tooLarge,           // more pixels than kMaxPixelCount
};

inline constexpr uint32_t kFileHeaderSize = 14;
inline constexpr uint32_t kCompressionNone = 0;  // BI_RGB

struct BmpHeaders {
    // File header, from offset 2 (the two-letter file type is not examined).
    uint32_t fileSize = 0;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint32_t pixelDataOffset = 0;
    // Information header, from offset 14.
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows are stored top row first
    uint16_t planes = 0;
    uint16_t bitsPerPixel = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xResolution = 0;
    int32_t yResolution = 0;
    uint32_t colorsUsed = 0;
    uint32_t importantColors = 0;
};

// Where the rows are and how big the picture is, computed from the headers so that nothing can
// overflow, and checked against the file's length and kMaxPixelCount.
struct BmpLayout {
    int32_t width = 0;       // > 0
    int32_t height = 0;      // > 0, whatever the row order
    bool topDown = false;    // the first stored row is the top row
    uint64_t rowStride = 0;  // bytes from one stored row to the next
    uint64_t pixelDataOffset = 0;
};

// Reads both headers. Fails with truncated if the file is shorter than they are, and with
// unsupportedFormat for a header size this reader does not know.
BmpStatus parseBmpHeaders(ByteSpan file, BmpHeaders& headers);

// Checks dimensions and the pixel limit, and that every row of the uncompressed pixel data lies
// inside the file.
BmpStatus planRows(const BmpHeaders& headers, uint64_t fileSize, BmpLayout& layout);
