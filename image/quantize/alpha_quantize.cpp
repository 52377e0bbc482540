#include "image/quantize/alpha_quantize.h"

#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "image/pixel_limit.h"
#include "image/quantize/alpha_census.h"
#include "image/quantize/alpha_mapping.h"
#include "image/quantize/alpha_palette.h"
#include "image/quantize/palette_limit.h"
#include "image/quantize/rgba_rows.h"

namespace colorquant {

namespace {

Error checkPicture(const ImageRows& picture) {
    if (picture.pixels() == nullptr) return Error::noPixels;
    if (picture.width() < 1 || picture.height() < 1) return Error::badSize;
    if (picture.channels() != Channels::rgba) return Error::badChannels;
    if (static_cast<uint64_t>(picture.width()) * static_cast<uint64_t>(picture.height()) > kMaxPixelCount) {
        return Error::tooManyPixels;
    }
    if (picture.stride() / 4 < static_cast<size_t>(picture.width())) return Error::shortStride;
    return Error::none;
}

// The mean squared error per sample of the picture composited over black and over white (a
// third of the squared distance of what each pixel shows), and its PSNR.
void measure(const RgbaRows& rows, const std::vector<Rgba>& palette, Result& result) {
    std::vector<Seen> entries;
    for (const Rgba& e : palette) entries.push_back(seen(e));
    double total = 0;
    const uint8_t* index = result.indices.data();
    for (int32_t y = 0; y < rows.height(); ++y) {
        const uint8_t* p = rows.row(y);
        double rowTotal = 0;
        for (int32_t x = 0; x < rows.width(); ++x, p += 4) {
            rowTotal += seenDistance(seen(p), entries[*index++]);
        }
        total += rowTotal;
    }
    result.meanSquaredError = total / (3.0 * static_cast<double>(rows.pixelCount()));
    result.psnr = result.meanSquaredError == 0 ? std::numeric_limits<double>::infinity()
                                               : 10 * std::log10(255.0 * 255.0 / result.meanSquaredError);
}

}  // namespace

Error quantizeWithAlpha(const ImageRows& rgba, int colors, bool dither, float strength, Result& out) {
    if (colors < kMinPaletteColors || colors > kMaxPaletteColors) return Error::badColorCount;
    if (!(strength >= 0 && strength <= 1)) return Error::badDitherStrength;
    if (const Error error = checkPicture(rgba); error != Error::none) return error;
    try {
        const RgbaRows rows(rgba);
        AlphaPalette palette = chooseAlphaPalette(takeAlphaCensus(rows), colors);
        Result result;
        result.width = rgba.width();
        result.height = rgba.height();
        if (dither) {
            diffuseWithAlpha(rows, palette, strength, result.indices);
        } else {
            mapWithAlpha(rows, palette, result.indices);
        }
        result.palette = std::move(palette.entries);
        measure(rows, result.palette, result);
        out = std::move(result);
        return Error::none;
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
}

}  // namespace colorquant
