// readPictureSize: a picture file opened as readPicture opens it, and only its header read.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "colorquant/picture_file.h"
#include "image/bmp/bmp_decode.h"
#include "image/failure.h"
#include "image/formats/header_size.h"
#include "image/formats/picture_formats.h"
#include "image/picture_file.h"
#include "image/pixel_limit.h"

namespace colorquant {

// width and height are assigned only after the last check, so every error leaves them as they
// were.
Error readPictureSize(const char* path, int32_t& width, int32_t& height, std::string* why) {
    if (path == nullptr) return Error::noPath;
    PictureFile file;
    const auto fail = [&](Error error, const std::string& reason) {
        if (why != nullptr) *why = reason;
        return error;
    };
    if (const Failure failure = file.open(path); failure.failed()) {
        return fail(Error::cannotRead, describeFailure(failure));
    }
    // A file shorter than kHeaderSizeBytes gives a head of its whole length; the minimum is taken
    // in 64 bits, before the cast to size_t.
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(file.size(), kHeaderSizeBytes)));
    if (const Failure failure = file.readAt(0, head); failure.failed()) {
        return fail(Error::cannotRead, describeFailure(failure));
    }
    uint64_t claimedWidth = 0;
    uint64_t claimedHeight = 0;
    const PictureFormat format = sniffPictureFormat(head);
    // BMP is tried when the sniffing names no format, so a file of an unknown kind also ends here,
    // with planBmp's failure.
    if (format == PictureFormat::none) {
        BmpPlan plan;
        const std::span<const uint8_t> bmpHead(head.data(), std::min(head.size(), kBmpHeadBytes));
        if (planBmp(bmpHead, file.size(), kMaxPixelCount, plan).failed()) {
            return fail(Error::cannotRead, "no picture size found in its header");
        }
        // Widened before the sign is dropped, because -2147483648 has no positive counterpart in
        // 32 bits. The size is its magnitude: a height of -480 counts as 480.
        claimedWidth = uint64_t(plan.headers.width < 0 ? -int64_t(plan.headers.width) : plan.headers.width);
        claimedHeight = uint64_t(plan.headers.height < 0 ? -int64_t(plan.headers.height) : plan.headers.height);
    } else if (!claimedHeaderSize(format, head, claimedWidth, claimedHeight)) {
        const std::string name = pictureFormatName(format);
        return fail(Error::cannotRead, name + ": no picture size found in its header");
    }
    if (claimedWidth < 1 || claimedHeight < 1) return fail(Error::cannotRead, "a picture size of no pixels");
    // The two INT32_MAX tests must come before the product: they keep it below 2^62, whereas 2^32
    // x 2^32 would wrap to 0 and pass the limit.
    if (claimedWidth > INT32_MAX || claimedHeight > INT32_MAX || claimedWidth * claimedHeight > kMaxPixelCount) {
        return fail(Error::tooManyPixels, "");
    }
    width = static_cast<int32_t>(claimedWidth);
    height = static_cast<int32_t>(claimedHeight);
    return Error::none;
}

}  // namespace colorquant
