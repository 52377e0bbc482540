#include "image/bmp/bmp_layout.h"

#include <algorithm>

namespace colorquant {

BmpStatus planPicture(const BmpHeaders& headers, const BmpFormat& format, uint64_t fileSize, uint64_t maxPixels,
                      BmpLayout& layout) {
    // The format has only ever had one plane; another count means the header is not what it
    // claims to be.
    if (headers.planes != 1) return BmpStatus::badPlanes;

    // In 64 bits a negated INT32_MIN and every product below are exact.
    const int64_t width = headers.width;
    const int64_t height = headers.height < 0 ? -int64_t{headers.height} : int64_t{headers.height};
    if (width <= 0 || height == 0) return BmpStatus::badDimensions;
    const bool topDown = headers.height < 0;
    // Run-length streams are defined bottom-up only; a reversed one has no agreed meaning.
    if (topDown && isRunLength(format.encoding)) return BmpStatus::badDimensions;
    const uint64_t pixelCount = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);  // < 2^62
    if (pixelCount > std::min(maxPixels, kMaxPixelCount)) return BmpStatus::tooLarge;

    const uint64_t offset = headers.pixelDataOffset;
    // Pixels that start inside the headers would show header bytes as if they were a picture.
    if (offset < headers.paletteOffset) return BmpStatus::badOffset;
    if (offset >= fileSize) return BmpStatus::truncated;

    const uint64_t rowBits = static_cast<uint64_t>(width) * headers.bitsPerPixel;
    const uint64_t rowStride = (rowBits + 31) / 32 * 4;
    const uint64_t rowBytes = (rowBits + 7) / 8;  // the filler of the last row is not needed
    uint64_t dataBytes = 0;
    if (isRunLength(format.encoding)) {
        const uint64_t streamBytes = fileSize - offset;  // times 256 stays far below 2^64
        if (pixelCount > std::max(kRleFreePixels, streamBytes * kRlePixelsPerByte)) return BmpStatus::tooLargeForData;
        dataBytes = std::min(streamBytes, pixelCount * kRleBytesPerPixel + static_cast<uint64_t>(height) * kRleBytesPerRow + 2);
    } else {
        // width * height <= 2^28 and bitsPerPixel <= 32 bound height * rowStride by about 2^33,
        // and the offset is below 2^32: the sum stays far below 2^64.
        dataBytes = static_cast<uint64_t>(height - 1) * rowStride + rowBytes;
        if (offset + dataBytes > fileSize) return BmpStatus::truncated;
    }

    layout.width = static_cast<int32_t>(width);
    layout.height = static_cast<int32_t>(height);
    layout.topDown = topDown;
    layout.rowStride = rowStride;
    layout.rowBytes = rowBytes;
    layout.pixelDataOffset = offset;
    layout.pixelDataBytes = dataBytes;
    return BmpStatus::ok;
}

}  // namespace colorquant
