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
#include "image/load_failure.h"
#include "image/picture_reading.h"

namespace colorquant {

namespace {

Error errorOfLoad(LoadError error) {
    switch (error) {
        case LoadError::tooManyPixels: return Error::tooManyPixels;
        case LoadError::outOfMemory: return Error::outOfMemory;
        default: return Error::cannotRead;
    }
}

bool anyTranslucent(const std::vector<uint8_t>& alpha) {
    for (const uint8_t a : alpha) {
        if (a != 255) return true;
    }
    return false;
}

// The decoded picture (bottom row first, alpha apart) as packed rows, top row first.
Picture packedTopDown(const DecodedPicture& decoded) {
    Picture picture;
    picture.width = decoded.width;
    picture.height = decoded.height;
    const bool withAlpha = anyTranslucent(decoded.alpha);
    picture.channels = withAlpha ? Channels::rgba : Channels::rgb;
    const size_t width = static_cast<size_t>(decoded.width);
    const size_t height = static_cast<size_t>(decoded.height);
    const size_t channels = withAlpha ? 4 : 3;
    picture.pixels.resize(width * height * channels);
    uint8_t* out = picture.pixels.data();
    for (size_t row = height; row-- > 0;) {
        const Pixel* in = decoded.pixels.data() + row * width;
        const uint8_t* alpha = withAlpha ? decoded.alpha.data() + row * width : nullptr;
        for (size_t x = 0; x < width; ++x, out += channels) {
            out[0] = in[x].red;
            out[1] = in[x].green;
            out[2] = in[x].blue;
            if (withAlpha) out[3] = alpha[x];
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
    LoadFailure failure{LoadError::noSuchFile, "", "", 0, 0, 0};
    try {
        DecodedPicture decoded;
        if (readDecodedPicture(path, decoded, PictureReading{PixelRule::copy, true}, failure)) {
            Picture picture = packedTopDown(decoded);
            out = std::move(picture);
            return Error::none;
        }
        if (why != nullptr) *why = describeLoadFailure(failure);
        return errorOfLoad(failure.error);
    } catch (const std::bad_alloc&) {
        if (why != nullptr) *why = describeLoadFailure(LoadFailure{LoadError::outOfMemory, "", "", 0, 0, 0});
        return Error::outOfMemory;
    }
}

}  // namespace colorquant
