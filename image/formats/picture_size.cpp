#include "image/formats/picture_size.h"

#include <algorithm>
#include <string>

namespace colorquant {

bool checkPictureSize(uint64_t width, uint64_t height, size_t fileBytes, uint64_t pixelsPerByte,
                      const DecodeLimits& limits, const char* format, Failure& failure) {
    if (width == 0 || height == 0) {
        failure = Failure::damaged(format, "no pixels");
        return false;
    }
    // Both sides come from 32-bit fields, so the product cannot overflow.
    const uint64_t pixels = width * height;
    const uint64_t limit = std::min(limits.maxPixels, kMaxPixelCount);
    if (width > kMaxPixelCount || height > kMaxPixelCount || pixels > limit) {
        failure = Failure::tooManyPixels(format, width, height, limit);
        return false;
    }
    const uint64_t held = std::max(kFreePixels, uint64_t{fileBytes} * pixelsPerByte);
    if (pixels > held) {
        failure = Failure::damaged(format, std::to_string(width) + " x " + std::to_string(height) +
                                               " pixels cannot be stored in " + std::to_string(fileBytes) +
                                               " bytes, at most " + std::to_string(pixelsPerByte) + " pixels a byte");
        failure.width = width;
        failure.height = height;
        return false;
    }
    return true;
}

}  // namespace colorquant
