// The one way from packed pixels to a palette and one index per pixel, taken by the library's
// quantize and by Image's adaptive loaders alike, so that both give the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "image/failure.h"
#include "image/pixel.h"
#include "image/quantize/palette_view.h"
#include "image/quantize/quantizing.h"

namespace colorquant {

// The width x height pixels, rows in the order the diffusion takes them (the first row first),
// quantized as asked: at most asked.colors palette colors, each pixel mapped to its nearest or,
// with dithering, drawn by error diffusion at the asked strength. On a failure (too many
// pixels, memory run out) palette and indices are unchanged.
Failure quantizeIndexed(PixelSpan pixels, int32_t width, int32_t height, const Quantizing& asked,
                        std::vector<Pixel>& palette, std::vector<uint8_t>& indices);

// The same, the indices handed to a sink, which may write over the pixels (a loader's picture
// made its own view). On a failure the sink may have been given some.
Failure quantizeIndexed(PixelSpan pixels, int32_t width, int32_t height, const Quantizing& asked,
                        std::vector<Pixel>& palette, IndexSink& sink);

}  // namespace colorquant
