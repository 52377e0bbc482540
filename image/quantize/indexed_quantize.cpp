#include "image/quantize/indexed_quantize.h"

#include <new>
#include <utility>

#include "image/pixel_limit.h"
#include "image/quantize/color_quantize.h"
#include "image/quantize/error_diffusion.h"

namespace colorquant {

Failure quantizeIndexed(PixelSpan pixels, int32_t width, int32_t height, const Quantizing& asked,
                        std::vector<Pixel>& palette, IndexSink& sink) {
    // The quantizer's counts hold only so many pixels; the decoders' limit keeps every picture
    // below it, so this is a second line of defence.
    const Failure tooMany = Failure::tooManyPixels("", static_cast<uint64_t>(width), static_cast<uint64_t>(height),
                                                   kMaxPixelCount);
    if (pixels.size() > kMaxPixelCount) return tooMany;
    // Every stage's memory is taken here; running out ends here as the quantizer's failure.
    try {
        std::vector<Pixel> chosen;
        if (!asked.dithering) {
            if (Failure failure = quantizeToIndices(pixels, asked.colors, chosen, sink); failure.failed()) {
                return failure.kind == FailureKind::tooManyPixels ? tooMany : failure;
            }
        } else {
            if (Failure failure = choosePalette(pixels, asked.colors, chosen); failure.failed()) {
                return failure.kind == FailureKind::tooManyPixels ? tooMany : failure;
            }
            diffuseErrors(pixels, width, height, chosen, asked.ditherStrength, sink);
        }
        palette = std::move(chosen);
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory();
    }
    return {};
}

Failure quantizeIndexed(PixelSpan pixels, int32_t width, int32_t height, const Quantizing& asked,
                        std::vector<Pixel>& palette, std::vector<uint8_t>& indices) {
    std::vector<Pixel> chosen;
    std::vector<uint8_t> drawn;
    IndicesInto sink(drawn);
    if (Failure failure = quantizeIndexed(pixels, width, height, asked, chosen, sink); failure.failed()) return failure;
    palette = std::move(chosen);
    indices = std::move(drawn);
    return {};
}

}  // namespace colorquant
