#include "image/quantize/indexed_quantize.h"

#include <new>
#include <optional>
#include <utility>

#include "image/pixel_limit.h"
#include "image/quantize/color_quantize.h"
#include "image/quantize/error_diffusion.h"

namespace colorquant {

Error quantizeIndexed(PixelSpan pixels, int32_t width, int32_t height, const Quantizing& asked,
                      std::vector<Pixel>& palette, IndexSink& sink) {
    if (pixels.size() > kMaxPixelCount) return Error::tooManyPixels;
    try {
        std::vector<Pixel> chosen;
        if (!asked.dithering) {
            if (!quantizeToIndices(pixels, asked.colors, chosen, sink)) return Error::tooManyPixels;
        } else {
            std::optional<std::vector<Pixel>> found = choosePalette(pixels, asked.colors);
            if (!found) return Error::tooManyPixels;
            chosen = std::move(*found);
            diffuseErrors(pixels, width, height, chosen, asked.ditherStrength, sink);
        }
        palette = std::move(chosen);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
    return Error::none;
}

Error quantizeIndexed(PixelSpan pixels, int32_t width, int32_t height, const Quantizing& asked,
                      std::vector<Pixel>& palette, std::vector<uint8_t>& indices) {
    std::vector<Pixel> chosen;
    std::vector<uint8_t> drawn;
    IndicesInto sink(drawn);
    const Error error = quantizeIndexed(pixels, width, height, asked, chosen, sink);
    if (error != Error::none) return error;
    palette = std::move(chosen);
    indices = std::move(drawn);
    return Error::none;
}

}  // namespace colorquant
