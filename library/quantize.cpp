// The library's quantize: the caller's rows checked (and packed where they are not packed RGB),
// then the same path Image's loaders take (quantizeIndexed), the result measured against the
// picture as its indices come.
#include "colorquant/quantize.h"

#include <new>
#include <utility>

#include "image/quantize/indexed_quantize.h"
#include "image/quantize/parallel_ranges.h"
#include "image/quantize/quantizing.h"
#include "library/failure_error.h"
#include "library/picture_rows.h"
#include "library/quantize_with_alpha.h"
#include "library/result_figures.h"

namespace colorquant {

Error quantize(const ImageRows& picture, const Options& options, Result& out) {
    const Error checked = checkRows(picture);
    if (checked != Error::none) return checked;
    const ThreadCap threads(static_cast<size_t>(options.threads()));
    const Quantizing asked{options.colors(), options.dithering(), options.ditherStrength()};
    if (!isOpaque(picture)) return quantizeWithAlpha(picture, asked, out);
    try {
        std::vector<Pixel> packed;
        const PixelSpan colors = colorsOf(picture, packed);
        std::vector<Pixel> palette;
        Result result;
        MeasuredIndices sink(colors, result.indices);
        const Failure failure = quantizeIndexed(colors, picture.width(), picture.height(), asked, palette, sink);
        if (failure.failed()) return errorOf(failure);
        result.width = picture.width();
        result.height = picture.height();
        result.palette.reserve(palette.size());
        for (const Pixel& p : palette) result.palette.push_back(Rgba{p.red, p.green, p.blue, 255});
        sink.measure(result);
        out = std::move(result);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
    return Error::none;
}

namespace {

// Whether every index of the result lies within its palette and there is one for each pixel.
bool consistent(const Result& result) {
    if (result.width < 0 || result.height < 0 || result.palette.empty() || result.palette.size() > 256) return false;
    if (result.indices.size() != static_cast<size_t>(result.width) * static_cast<size_t>(result.height)) return false;
    for (const uint8_t index : result.indices) {
        if (index >= result.palette.size()) return false;
    }
    return true;
}

// Writes kChannels bytes per pixel, so 2 pixels give 6 bytes for RGB and 8 for RGBA. The
// consistency check comes first because the loop looks up the palette without a bounds test; a
// result that fails it gives an empty vector.
template <size_t kChannels>
std::vector<uint8_t> expand(const Result& result) {
    if (!consistent(result)) return {};
    std::vector<uint8_t> samples(result.indices.size() * kChannels);
    uint8_t* out = samples.data();
    for (const uint8_t index : result.indices) {
        const Rgba& color = result.palette[index];
        const uint8_t channels[4] = {color.r, color.g, color.b, color.a};
        for (size_t c = 0; c < kChannels; ++c) *out++ = channels[c];
    }
    return samples;
}

}  // namespace

// Alpha is left out, not blended: an entry of (255, 0, 0, 128) becomes 255, 0, 0.
std::vector<uint8_t> expandToRgb(const Result& result) { return expand<3>(result); }
std::vector<uint8_t> expandToRgba(const Result& result) { return expand<4>(result); }

}  // namespace colorquant
