// Every loader of Image is the same few steps: read the file, decode it, apply the loader's
// rule (picture_reading), and replace the picture whole, only when all of that succeeded.
#include <cstdint>
#include <utility>
#include <vector>

#include "image/failure.h"
#include "image/image.h"
#include "image/picture_reading.h"
#include "image/pixel_rules.h"
#include "image/quantize/error_diffusion.h"
#include "image/quantize/indexed_quantize.h"
#include "image/quantize/palette_limit.h"
#include "image/quantize/palette_view.h"
#include "image/quantize/quantizing.h"

namespace colorquant {

namespace {

thread_local Failure lastFailure;

// Reads and decodes the named file and applies rule to every color (a BMP in its decoding
// pass, the other formats once decoded). Returns false on any failure (missing, unreadable,
// cut off, unsupported, too large, changed, out of memory) and records why.
bool readPictureFile(const char* fileName, DecodedPicture& picture, PixelRule rule = PixelRule::copy,
                     bool wantPalette = false) {
    Failure failure = readDecodedPicture(fileName, picture, PictureReading{rule, false, wantPalette});
    if (!failure.failed()) return true;
    setLastLoadFailure(std::move(failure));
    return false;
}

// Replaces the image's width, height and pixels together.
void commitPicture(Image& image, DecodedPicture&& picture) {
    lastFailure = Failure{};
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

const Failure& lastLoadFailure() { return lastFailure; }

void setLastLoadFailure(Failure failure) { lastFailure = std::move(failure); }

int Image::loadTrueColor(const char* fileName) { return loadWithRule(*this, fileName, PixelRule::copy); }

int Image::loadReduced(const char* fileName) { return loadWithRule(*this, fileName, PixelRule::reduce); }

int Image::loadReddened(const char* fileName) { return loadWithRule(*this, fileName, PixelRule::redden); }

int Image::loadPalette(const char* fileName) {
    DecodedPicture picture;
    if (!readPictureFile(fileName, picture, PixelRule::copy, true)) return -1;
    if (!picture.paletted) {
        setLastLoadFailure(Failure::noPalette());
        return -1;
    }
    commitPicture(*this, std::move(picture));
    return 0;
}

namespace {

// Loads with a step over the whole decoded picture, which replaces its pixels; 0 or -1 as the
// loaders return. The step returns its failure.
template <typename Step>
int loadWithPictureStep(Image& image, const char* fileName, Step step) {
    DecodedPicture picture;
    if (!readPictureFile(fileName, picture)) return -1;
    if (Failure failure = step(picture); failure.failed()) {
        setLastLoadFailure(std::move(failure));
        return -1;
    }
    commitPicture(image, std::move(picture));
    return 0;
}

// The library's path from pixels to palette and indices, and the picture made the view of the
// two as the indices come, over its own pixels. Image's rows go bottom up and its diffusion has always begun at row 0: the rows are
// handed over in memory order, so that both stay as they were.
int loadQuantized(Image& image, const char* fileName, int colorCount, bool dithered) {
    if (colorCount < kMinPaletteColors || colorCount > kMaxPaletteColors) {
        setLastLoadFailure(Failure::badColorCount());
        return -1;
    }
    const Quantizing asked{colorCount, dithered, 1.0f};
    return loadWithPictureStep(image, fileName, [&asked](DecodedPicture& picture) {
        std::vector<Pixel> palette;
        ColorsInto view(picture.pixels.data(), true);
        return quantizeIndexed(picture.pixels, picture.width, picture.height, asked, palette, view);
    });
}

}  // namespace

int Image::loadAdaptive(const char* fileName, int colorCount) { return loadQuantized(*this, fileName, colorCount, false); }

int Image::loadDithered(const char* fileName, int colorCount) { return loadQuantized(*this, fileName, colorCount, true); }

int Image::loadReducedDithered(const char* fileName) {
    return loadWithPictureStep(*this, fileName, [](DecodedPicture& picture) {
        return diffuseErrorsInPlace(picture.pixels, picture.width, picture.height, reducedGridColors());
    });
}

}  // namespace colorquant
