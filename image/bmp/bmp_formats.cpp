#include "image/bmp/bmp_formats.h"

namespace colorquant {

namespace {

constexpr uint8_t bit(HeaderFamily family) { return static_cast<uint8_t>(1u << static_cast<unsigned>(family)); }

constexpr uint8_t kCore = bit(HeaderFamily::os2Core);
constexpr uint8_t kOs2 = bit(HeaderFamily::os2V2);
constexpr uint8_t kWin = bit(HeaderFamily::windows);
constexpr uint8_t kAny = kCore | kOs2 | kWin;

// 16-bit pixels without masks are 5-5-5 with the top bit unused.
constexpr ChannelMasks kMasks555 = {0x7C00, 0x03E0, 0x001F, 0};

// Left out on purpose: 2 bits outside Windows headers (a Windows CE addition), 64 bits,
// JPEG and PNG inside a BMP, and the OS/2 2.x Huffman and RLE24 codes (3 and 4 there).
constexpr BmpFormat kBmpFormats[] = {
    {kAny, 1, kCompressionNone, PixelEncoding::indexed, nullptr},
    {kWin, 2, kCompressionNone, PixelEncoding::indexed, nullptr},
    {kAny, 4, kCompressionNone, PixelEncoding::indexed, nullptr},
    {kAny, 8, kCompressionNone, PixelEncoding::indexed, nullptr},
    {kOs2 | kWin, 4, kCompressionRle4, PixelEncoding::rle4, nullptr},
    {kOs2 | kWin, 8, kCompressionRle8, PixelEncoding::rle8, nullptr},
    {kWin, 16, kCompressionNone, PixelEncoding::bitFields, &kMasks555},
    {kWin, 16, kCompressionBitFields, PixelEncoding::bitFields, nullptr},
    {kWin, 16, kCompressionAlphaBitFields, PixelEncoding::bitFields, nullptr},
    {kAny, 24, kCompressionNone, PixelEncoding::bgr24, nullptr},
    {kWin, 32, kCompressionNone, PixelEncoding::bgrx32, nullptr},
    {kWin, 32, kCompressionBitFields, PixelEncoding::bitFields, nullptr},
    {kWin, 32, kCompressionAlphaBitFields, PixelEncoding::bitFields, nullptr},
};

}  // namespace

const BmpFormat* findBmpFormat(const BmpHeaders& headers) {
    const uint8_t family = bit(headers.family);
    for (const BmpFormat& format : kBmpFormats) {
        if ((format.families & family) != 0 && format.bitsPerPixel == headers.bitsPerPixel &&
            format.compression == headers.compression) {
            return &format;
        }
    }
    return nullptr;
}

}  // namespace colorquant
