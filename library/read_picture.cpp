// readPicture: the viewer's own reading path (image/picture_reading), with alpha kept, turned
// into the packed top-down rows of the public Picture.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "colorquant/picture_file.h"
#include "image/decoded_picture.h"
#include "image/failure.h"
#include "image/huge_pages.h"
#include "image/picture_reading.h"
#include "library/failure_error.h"

namespace colorquant {

namespace {

// False for an empty vector too, so packedTopDown treats a picture without alpha as opaque and
// does not index the missing values.
bool anyTranslucent(const std::vector<uint8_t>& alpha) {
    for (const uint8_t a : alpha) {
        if (a != 255) return true;
    }
    return false;
}

// Rows converted between two returns of the decoded rows' memory: a few huge pages' worth.
constexpr size_t kRowsBetweenReleases = 64;

// The decoded picture (bottom row first, alpha apart) as packed rows, top row first. The top
// rows lie at the end of the decoded ones, so as the rows are converted from the top down, the
// memory of those done is given back (releasePages): a large picture is then held about once,
// not twice, while it changes hands.
Picture packedTopDown(DecodedPicture& decoded) {
    Picture picture;
    picture.width = decoded.width;
    picture.height = decoded.height;
    const bool withAlpha = anyTranslucent(decoded.alpha);
    picture.channels = withAlpha ? Channels::rgba : Channels::rgb;
    const size_t width = static_cast<size_t>(decoded.width);
    const size_t height = static_cast<size_t>(decoded.height);
    const size_t channels = withAlpha ? 4 : 3;
    // Grown row by row rather than resized first: a resize would write every page of the new
    // picture before the old one gives back any.
    picture.pixels.reserve(width * height * channels);
    adviseHugePages(picture.pixels.data(), width * height * channels);
    std::vector<uint8_t> joined(withAlpha ? width * channels : 0);
    for (size_t row = height; row-- > 0;) {
        const Pixel* in = decoded.pixels.data() + row * width;
        const uint8_t* alpha = withAlpha ? decoded.alpha.data() + row * width : nullptr;
        if (withAlpha) {
            uint8_t* out = joined.data();
            for (size_t x = 0; x < width; ++x, out += channels) {
                out[0] = in[x].red;
                out[1] = in[x].green;
                out[2] = in[x].blue;
                out[3] = alpha[x];
            }
            picture.pixels.insert(picture.pixels.end(), joined.begin(), joined.end());
        } else {
            const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(in);
            picture.pixels.insert(picture.pixels.end(), bytes, bytes + width * sizeof(Pixel));
        }
        if (row % kRowsBetweenReleases == 0) {
            releasePages(in, (height - row) * width * sizeof(Pixel));
            if (withAlpha) releasePages(alpha, (height - row) * width);
        }
    }
    return picture;
}

}  // namespace

Error readPicture(const char* path, Picture& out, std::string* why) {
    if (path == nullptr) {
        if (why != nullptr) *why = errorText(Error::noPath);
        return Error::noPath;
    }
    try {
        DecodedPicture decoded;
        const Failure failure = readDecodedPicture(path, decoded, PictureReading{PixelRule::copy, true});
        if (!failure.failed()) {
            Picture picture = packedTopDown(decoded);
            out = std::move(picture);
            return Error::none;
        }
        if (why != nullptr) *why = describeFailure(failure);
        return errorOf(failure);
    } catch (const std::bad_alloc&) {
        if (why != nullptr) *why = describeFailure(Failure::outOfMemory());
        return Error::outOfMemory;
    }
}

}  // namespace colorquant
