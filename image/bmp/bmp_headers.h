// The BMP file and information headers, in every header version this reader knows.
#pragma once

#include <array>
#include <cstdint>

#include "image/bmp/byte_reader.h"
#include "image/pixel_limit.h"

namespace colorquant {


enum class BmpStatus {
    ok,
    notBmp,             // neither the "BM" signature nor a header this reader knows: not a BMP at all
    truncated,          // the file ends before its headers, palette, masks or pixels do
    unsupportedFormat,  // a header size, bit depth or compression this reader does not decode
    badDimensions,      // zero or negative width, zero height, a top-down compressed file
    tooLarge,           // more pixels than the pixel limit
    tooLargeForData,    // a run-length picture of far more pixels than its stream could paint
    badPlanes,          // a plane count other than 1
    badPalette,         // a paletted file with no palette entry
    badMasks,           // a bit-field mask with holes or bits outside the pixel, or no mask at all
    badOffset,          // pixel data that would start inside the headers, masks or palette
    readFailed,         // the pixel bytes could not be read (the reader's caller knows why)
};

inline constexpr uint32_t kFileHeaderSize = 14;

// Compression codes as Windows numbers them. The OS/2 2.x header reuses 3 and 4 for other
// methods (Huffman 1D, RLE24), so a code is only meaningful together with the header family.
inline constexpr uint32_t kCompressionNone = 0;
inline constexpr uint32_t kCompressionRle8 = 1;
inline constexpr uint32_t kCompressionRle4 = 2;
inline constexpr uint32_t kCompressionBitFields = 3;
inline constexpr uint32_t kCompressionJpeg = 4;
inline constexpr uint32_t kCompressionPng = 5;
inline constexpr uint32_t kCompressionAlphaBitFields = 6;
// The OS/2 2.x meanings of codes 3 and 4.
inline constexpr uint32_t kCompressionOs2Huffman = 3;
inline constexpr uint32_t kCompressionOs2Rle24 = 4;

enum class HeaderFamily : uint8_t {
    os2Core,  // 12 bytes: 16-bit width and height, 3-byte palette entries
    os2V2,    // 16 or 64 bytes: the Windows field layout, OS/2 compression codes
    windows,  // 40, 52, 56, 108 or 124 bytes
};

// Which bits of a pixel hold each channel; alpha is read so the masks parse, then dropped.
struct ChannelMasks {
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
    uint32_t alpha = 0;
};

struct BmpHeaders {
    // File header, from offset 2 (the two-letter file type is not examined).
    uint32_t fileSize = 0;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint32_t pixelDataOffset = 0;
    // Information header, from offset 14. Fields a short header lacks stay 0.
    uint32_t headerSize = 0;
    HeaderFamily family = HeaderFamily::windows;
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
    // Masks as the file gives them, inside the header (52 bytes and up) or right after a
    // 40-byte one; only read for the bit-field compressions.
    ChannelMasks masks;
    // Where the masks stored after the header, if any, end: the palette starts here.
    uint64_t paletteOffset = 0;
    uint32_t paletteEntrySize = 4;
};

// Reads both headers and, for the bit-field compressions, the masks, from the first bytes of a
// file. Fails with truncated if the bytes end before they do, with unsupportedFormat for a header
// size this reader does not know in a file that starts with "BM", and with notBmp where neither
// the signature nor the header size says BMP. headers keeps the fields read so far either way, so
// that a failure can be told in its words.
BmpStatus parseBmpHeaders(ByteSpan file, BmpHeaders& headers);

// True for the information header sizes this reader knows.
bool isKnownHeaderSize(uint32_t size);

// True where the file starts with the two letters of a Windows bitmap.
bool hasBmpSignature(ByteSpan file);

}  // namespace colorquant
