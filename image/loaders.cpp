// Every loader of Image is the same few steps: read the file, decode it, apply the loader's
// rule, and replace the picture whole, only when all of that succeeded.
#include <new>
#include <utility>

#include "image/bmp/bmp_decode.h"
#include "image/file_bytes.h"
#include "image/image.h"
#include "image/pixel_rules.h"
#include "image/quantize/color_quantize.h"

namespace {

// Reads and decodes the named file, handing each decoded row to filter. Returns false on any
// failure (missing, unreadable, cut off, unsupported, too large, out of memory).
bool readBmpFile(const char* fileName, DecodedBmp& picture, RowFilter filter = {}) {
    try {
        FileBytes bytes;
        if (!readFileBytes(fileName, bytes)) return false;
        return decodeBmp(bytes.span(), picture, filter) == BmpStatus::ok;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Replaces the image's width, height and pixels together.
void commitPicture(Image& image, DecodedBmp&& picture) {
    image.width = picture.width;
    image.height = picture.height;
    image.pixels = std::move(picture.pixels);
}

// Loads with a per-pixel rule applied to every decoded color; 0 or -1 as the loaders return.
// The rule runs on each row as soon as it is decoded; pass a lambda, not a function pointer,
// so that it is inlined into the row loop.
template <typename Rule>
int loadWithRule(Image& image, const char* fileName, Rule rule) {
    const auto applyRule = [](void* context, Pixel* row, size_t count) {
        const Rule& ruleOfRow = *static_cast<const Rule*>(context);
        for (size_t i = 0; i < count; ++i) row[i] = ruleOfRow(row[i]);
    };
    DecodedBmp picture;
    if (!readBmpFile(fileName, picture, RowFilter{applyRule, &rule})) return -1;
    commitPicture(image, std::move(picture));
    return 0;
}

}  // namespace

// Colors as decoded need no pass of their own.
int Image::loadTrueColor(const char* fileName) {
    DecodedBmp picture;
    if (!readBmpFile(fileName, picture)) return -1;
    commitPicture(*this, std::move(picture));
    return 0;
}

int Image::loadReduced(const char* fileName) {
    return loadWithRule(*this, fileName, [](Pixel color) { return reduceColor(color); });
}

int Image::loadReddened(const char* fileName) {
    return loadWithRule(*this, fileName, [](Pixel color) { return reddenColor(color); });
}

int Image::loadPalette(const char* fileName) {
    DecodedBmp picture;
    if (!readBmpFile(fileName, picture) || !picture.paletted) return -1;
    commitPicture(*this, std::move(picture));
    return 0;
}

int Image::loadAdaptive(const char* fileName, int colorCount) {
    if (colorCount < kMinPaletteColors || colorCount > kMaxPaletteColors) return -1;
    DecodedBmp picture;
    if (!readBmpFile(fileName, picture)) return -1;
    try {
        if (!quantizeColors(picture.pixels, colorCount)) return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    commitPicture(*this, std::move(picture));
    return 0;
}
