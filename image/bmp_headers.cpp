#include "image/bmp_headers.h"

#include <algorithm>
#include <array>

namespace {

// The Windows information headers: version 3 (40 bytes), the two Adobe extensions (52, 56),
// V4 (108) and V5 (124). They all begin with the same 40 bytes, which is all that is read here.
constexpr std::array<uint32_t, 5> kInfoHeaderSizes = {40, 52, 56, 108, 124};

}  // namespace

BmpStatus parseBmpHeaders(ByteSpan file, BmpHeaders& headers) {
    if (file.size() < kFileHeaderSize + 4) return BmpStatus::truncated;
    BmpHeaders h;
    h.fileSize = readLe32(file, 2);
    h.reserved1 = readLe16(file, 6);
    h.reserved2 = readLe16(file, 8);
    h.pixelDataOffset = readLe32(file, 10);
    h.headerSize = readLe32(file, 14);
    if (std::find(kInfoHeaderSizes.begin(), kInfoHeaderSizes.end(), h.headerSize) == kInfoHeaderSizes.end()) {
        return BmpStatus::unsupportedFormat;
    }
    if (file.size() < uint64_t{kFileHeaderSize} + h.headerSize) return BmpStatus::truncated;

    const ByteSpan info = file.subspan(kFileHeaderSize);
    h.width = readLe32Signed(info, 4);
    h.height = readLe32Signed(info, 8);
    h.planes = readLe16(info, 12);
    h.bitsPerPixel = readLe16(info, 14);
    h.compression = readLe32(info, 16);
    h.imageSize = readLe32(info, 20);
    h.xResolution = readLe32Signed(info, 24);
    h.yResolution = readLe32Signed(info, 28);
    h.colorsUsed = readLe32(info, 32);
    h.importantColors = readLe32(info, 36);
    headers = h;
    return BmpStatus::ok;
}

BmpStatus planRows(const BmpHeaders& headers, uint64_t fileSize, BmpLayout& layout) {
    // In 64 bits a negated INT32_MIN and every product below are exact.
    const int64_t width = headers.width;
    const int64_t height = headers.height < 0 ? -int64_t{headers.height} : int64_t{headers.height};
    if (width <= 0 || height == 0) return BmpStatus::badDimensions;
    if (static_cast<uint64_t>(width) > kMaxPixelCount / static_cast<uint64_t>(height)) return BmpStatus::tooLarge;

    const uint64_t rowBits = static_cast<uint64_t>(width) * headers.bitsPerPixel;
    const uint64_t rowStride = (rowBits + 31) / 32 * 4;
    const uint64_t lastRowBytes = (rowBits + 7) / 8;  // the filler of the last row is not needed
    const uint64_t offset = headers.pixelDataOffset;
    // width * height <= 2^28 and bitsPerPixel < 2^16 bound height * rowStride by about 2^41,
    // and the offset is below 2^32: the sum stays far below 2^64.
    const uint64_t end = offset + static_cast<uint64_t>(height - 1) * rowStride + lastRowBytes;
    if (end > fileSize) return BmpStatus::truncated;

    layout.width = static_cast<int32_t>(width);
    layout.height = static_cast<int32_t>(height);
    layout.topDown = headers.height < 0;
    layout.rowStride = rowStride;
    layout.pixelDataOffset = offset;
    return BmpStatus::ok;
}
