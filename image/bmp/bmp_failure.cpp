/*
 * Turns a status from the reader's steps, together with the header fields read so far, into the
 * Failure that is reported. One switch picks the kind of failure; for a format that is not decoded
 * or for bad dimensions, helpers look at the headers again to find which field was at fault, since
 * the status alone does not say. Nothing is kept between calls.
 */
#include "image/bmp/bmp_failure.h"

#include <algorithm>
#include <string>

namespace colorquant {

namespace {

constexpr const char* kFormat = "BMP";

// The compression's name where the header family gives the code one (OS/2 2.x headers reuse 3
// and 4 for their own methods), and whether it codes the picture whole rather than its rows.
struct Compression {
    // Null when the code has no name in its header family; variant then prints the number.
    const char* name = nullptr;
    bool wholePicture = false;
};

Compression compressionOf(const BmpHeaders& headers) {
    if (headers.family == HeaderFamily::os2V2) {
        if (headers.compression == kCompressionOs2Huffman) return {"Huffman 1D", true};
        if (headers.compression == kCompressionOs2Rle24) return {"RLE24", true};
        // Codes above RLE4 must not reach the switch below, which names them as Windows headers
        // do: code 5 in an OS/2 header would come out as PNG.
        if (headers.compression > kCompressionRle4) return {};
    }
    switch (headers.compression) {
        // Never printed, but it has to be non-null, or variant would take an uncompressed file for
        // one with an unknown code.
        case kCompressionNone: return {"no", false};
        case kCompressionRle8: return {"RLE8", false};
        case kCompressionRle4: return {"RLE4", false};
        case kCompressionBitFields: return {"bit-field", false};
        case kCompressionJpeg: return {"JPEG", true};
        case kCompressionPng: return {"PNG", true};
        case kCompressionAlphaBitFields: return {"alpha bit-field", false};
        default: return {};
    }
}

// Which variant it is, worded to follow "BMP with ": the field that rules it out.
std::string variant(const BmpHeaders& headers) {
    // Tested first because parseBmpHeaders stops at an unknown size, before it reads the family,
    // bit count or compression used below.
    if (!isKnownHeaderSize(headers.headerSize)) {
        return "a " + std::to_string(headers.headerSize) + "-byte information header";
    }
    const Compression compression = compressionOf(headers);
    if (compression.name == nullptr) return "compression code " + std::to_string(headers.compression);
    if (compression.wholePicture) return std::string(compression.name) + " compression";
    const std::string bits = std::to_string(headers.bitsPerPixel) + " bits per pixel";
    if (headers.compression == kCompressionNone) return bits;
    return bits + " and " + compression.name + " compression";
}

// The tests run in order, so a bad width hides a bad height; a status with both usable is put down
// to run-length data stored top-down.
std::string badDimensions(const BmpHeaders& headers) {
    if (headers.width <= 0) return "width " + std::to_string(headers.width);
    if (headers.height == 0) return "height 0";
    return "run-length data stored top row first";
}

Failure damaged(std::string detail) { return Failure::damaged(kFormat, std::move(detail)); }

}  // namespace

Failure bmpFailure(BmpStatus status, const BmpHeaders& headers, uint64_t maxPixels) {
    const uint64_t width = static_cast<uint64_t>(std::max(headers.width, 0));
    // Widened before negating, so that the lowest height does not overflow: -2147483648 gives
    // 2147483648, and -600 gives 600.
    const uint64_t height = headers.height < 0 ? uint64_t{0} - static_cast<uint64_t>(int64_t{headers.height})
                                               : static_cast<uint64_t>(headers.height);
    switch (status) {
        case BmpStatus::ok:
        case BmpStatus::readFailed: break;
        case BmpStatus::notBmp: return Failure::unknownFormat();
        case BmpStatus::truncated: return Failure::truncated(kFormat);
        case BmpStatus::unsupportedFormat: return Failure::variantNotRead(kFormat, variant(headers));
        case BmpStatus::badDimensions: return damaged(badDimensions(headers));
        case BmpStatus::tooLarge:
            return Failure::tooManyPixels(kFormat, width, height, std::min(maxPixels, kMaxPixelCount));
        case BmpStatus::tooLargeForData:
            return damaged(std::to_string(width) + " x " + std::to_string(height) +
                           " pixels from too little run-length data");
        case BmpStatus::badPlanes: return damaged(std::to_string(headers.planes) + " planes, not 1");
        case BmpStatus::badPalette: return damaged("a palette with no entry");
        case BmpStatus::badMasks: return damaged("unusable bit-field masks");
        case BmpStatus::badOffset: return damaged("pixel data starting inside the headers");
    }
    return Failure::unreadable("");
}

}  // namespace colorquant
