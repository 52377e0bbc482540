/*
 * Tests a header's claimed size by arithmetic alone, for emptiness, then the pixel limit, then the
 * file's length; the first test that fails gives the reason.
 */
#include "image/formats/picture_size.h"

#include <algorithm>
#include <string>

namespace colorquant {

Failure checkPictureSize(uint64_t width, uint64_t height, size_t fileBytes, uint64_t pixelsPerByte,
                         const DecodeLimits& limits, const char* format) {
    if (width == 0 || height == 0) return Failure::damaged(format, "no pixels");
    // Both sides come from 32-bit fields, so the product cannot overflow.
    const uint64_t pixels = width * height;
    // A caller can lower the limit but not raise it past kMaxPixelCount.
    const uint64_t limit = std::min(limits.maxPixels, kMaxPixelCount);
    if (width > kMaxPixelCount || height > kMaxPixelCount || pixels > limit) {
        return Failure::tooManyPixels(format, width, height, limit);
    }
    // At 100 pixels a byte, 200 bytes give 20000, so the floor of 65536 holds; 1000 bytes allow
    // 100000.
    const uint64_t held = std::max(kFreePixels, uint64_t{fileBytes} * pixelsPerByte);
    if (pixels > held) {
        Failure failure =
            Failure::damaged(format, std::to_string(width) + " x " + std::to_string(height) +
                                         " pixels cannot be stored in " + std::to_string(fileBytes) +
                                         " bytes, at most " + std::to_string(pixelsPerByte) + " pixels a byte");
        failure.width = width;
        failure.height = height;
        return failure;
    }
    return {};
}

}  // namespace colorquant
