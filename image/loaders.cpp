// Every loader of Image is the same few steps: read the file, decode it, apply the loader's
// rule, and replace the picture whole, only when all of that succeeded.
#include <new>
#include <utility>

#include "image/bmp/bmp_decode.h"
#include "image/file_bytes.h"
#include "image/formats/picture_formats.h"
#include "image/huge_pages.h"
#include "image/image.h"
#include "image/load_failure.h"
#include "image/pixel_rules.h"
#include "image/quantize/color_quantize.h"
#include "image/quantize/error_diffusion.h"

namespace {

LoadFailure bmpFailure(BmpStatus status) {
    LoadFailure failure;
    failure.format = "BMP";
    switch (status) {
        case BmpStatus::ok: failure.error = LoadError::none; break;
        case BmpStatus::truncated: failure.error = LoadError::truncated; break;
        case BmpStatus::unsupportedFormat: failure.error = LoadError::unsupported; break;
        case BmpStatus::tooLarge: failure.error = LoadError::tooManyPixels; failure.limit = kMaxPixelCount; break;
        case BmpStatus::badDimensions: failure.error = LoadError::damaged; failure.detail = "bad width or height"; break;
        case BmpStatus::badPlanes: failure.error = LoadError::damaged; failure.detail = "plane count not 1"; break;
        case BmpStatus::badPalette: failure.error = LoadError::damaged; failure.detail = "no palette entry"; break;
        case BmpStatus::badMasks: failure.error = LoadError::damaged; failure.detail = "bad bit-field masks"; break;
        case BmpStatus::badOffset: failure.error = LoadError::damaged; failure.detail = "pixel data inside the headers"; break;
    }
    return failure;
}

// Reads and decodes the named file and applies rule to every color (a BMP in its decoding
// pass, the other formats once decoded). Returns false on any failure (missing, unreadable,
// cut off, unsupported, too large, out of memory) and records why.
bool readPictureFile(const char* fileName, DecodedPicture& picture, PixelRule rule = PixelRule::copy) {
    try {
        FileBytes bytes;
        if (!readFileBytes(fileName, bytes)) {
            setLastLoadFailure(LoadFailure{LoadError::unreadable, "", "", 0, 0, 0});
            return false;
        }
        const PictureFormat format = sniffPictureFormat(bytes.span());
        if (format != PictureFormat::none) {
            LoadFailure failure;
            if (!decodePictureFormat(format, bytes.span(), DecodeLimits{}, picture, failure)) {
                setLastLoadFailure(std::move(failure));
                return false;
            }
            applyPixelRule(picture.pixels.data(), picture.pixels.size(), rule);
            return true;
        }
        const BmpStatus status = decodeBmp(bytes.span(), picture, rule);
        if (status != BmpStatus::ok) {
            setLastLoadFailure(bmpFailure(status));
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        setLastLoadFailure(LoadFailure{LoadError::outOfMemory, "", "", 0, 0, 0});
        return false;
    }
}

// Replaces the image's width, height and pixels together.
void commitPicture(Image& image, DecodedPicture&& picture) {
    clearLastLoadFailure();
    image.width = picture.width;
    image.height = picture.height;
    image.pixels = std::move(picture.pixels);
}

// Loads with a per-pixel rule applied to every decoded color; 0 or -1 as the loaders return.
int loadWithRule(Image& image, const char* fileName, PixelRule rule) {
    DecodedPicture picture;
    if (!readPictureFile(fileName, picture, rule)) return -1;
    commitPicture(image, std::move(picture));
    return 0;
}

}  // namespace

int Image::loadTrueColor(const char* fileName) { return loadWithRule(*this, fileName, PixelRule::copy); }

int Image::loadReduced(const char* fileName) { return loadWithRule(*this, fileName, PixelRule::reduce); }

int Image::loadReddened(const char* fileName) { return loadWithRule(*this, fileName, PixelRule::redden); }

int Image::loadPalette(const char* fileName) {
    DecodedPicture picture;
    if (!readPictureFile(fileName, picture)) return -1;
    if (!picture.paletted) {
        setLastLoadFailure(LoadFailure{LoadError::noPalette, "", "", 0, 0, 0});
        return -1;
    }
    commitPicture(*this, std::move(picture));
    return 0;
}

int Image::loadAdaptive(const char* fileName, int colorCount) {
    if (colorCount < kMinPaletteColors || colorCount > kMaxPaletteColors) {
        setLastLoadFailure(LoadFailure{LoadError::badColorCount, "", "", 0, 0, 0});
        return -1;
    }
    DecodedPicture picture;
    if (!readPictureFile(fileName, picture)) return -1;
    try {
        if (!quantizeColors(picture.pixels, colorCount)) {
            setLastLoadFailure(LoadFailure{LoadError::tooManyPixels, "", "", 0, 0, kMaxPixelCount});
            return -1;
        }
    } catch (const std::bad_alloc&) {
        setLastLoadFailure(LoadFailure{LoadError::outOfMemory, "", "", 0, 0, 0});
        return -1;
    }
    commitPicture(*this, std::move(picture));
    return 0;
}

namespace {

// Loads with a step over the whole decoded picture, which replaces its pixels; 0 or -1 as the
// loaders return. The step returns false when it fails, having recorded why.
template <typename Step>
int loadWithPictureStep(Image& image, const char* fileName, Step step) {
    DecodedPicture picture;
    if (!readPictureFile(fileName, picture)) return -1;
    try {
        if (!step(picture)) return -1;
    } catch (const std::bad_alloc&) {
        setLastLoadFailure(LoadFailure{LoadError::outOfMemory, "", "", 0, 0, 0});
        return -1;
    }
    commitPicture(image, std::move(picture));
    return 0;
}

}  // namespace

int Image::loadDithered(const char* fileName, int colorCount) {
    if (colorCount < kMinPaletteColors || colorCount > kMaxPaletteColors) {
        setLastLoadFailure(LoadFailure{LoadError::badColorCount, "", "", 0, 0, 0});
        return -1;
    }
    return loadWithPictureStep(*this, fileName, [colorCount](DecodedPicture& picture) {
        // The palette is exactly loadAdaptive's: the colors its mapping uses. The mapped
        // copy's memory then takes the diffused picture.
        std::vector<Pixel> drawn;
        drawn.reserve(picture.pixels.size());
        adviseHugePages(drawn.data(), picture.pixels.size() * sizeof(Pixel));
        drawn.assign(picture.pixels.begin(), picture.pixels.end());
        if (!quantizeColors(drawn, colorCount)) {
            setLastLoadFailure(LoadFailure{LoadError::tooManyPixels, "", "", 0, 0, kMaxPixelCount});
            return false;
        }
        diffuseInColorsOf(picture.pixels, picture.width, picture.height, drawn, drawn);
        picture.pixels = std::move(drawn);
        return true;
    });
}

int Image::loadReducedDithered(const char* fileName) {
    return loadWithPictureStep(*this, fileName, [](DecodedPicture& picture) {
        std::vector<Pixel> drawn;
        diffuseOnReducedGrid(picture.pixels, picture.width, picture.height, drawn);
        picture.pixels = std::move(drawn);
        return true;
    });
}
