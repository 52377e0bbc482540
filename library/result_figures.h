// The figures of a result against the picture it came from.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "colorquant/quantize.h"
#include "image/pixel.h"
#include "image/quantize/alpha_quantize.h"
#include "image/quantize/palette_view.h"
#include "image/quantize/rgba_rows.h"

namespace colorquant {

// The indices kept as IndicesInto keeps them, and each run's squared error against the picture's
// colors (packed top row first, as the indices are) summed while the run is in the cache, so
// that the figures take no pass over the picture of their own. The sums are whole numbers: their
// total is the same whatever the runs and the threads they come from.
class MeasuredIndices final : public IndexSink {
public:
    MeasuredIndices(PixelSpan colors, std::vector<uint8_t>& indices) : colors_(colors), indices_(indices) {}
    void begin(const std::vector<Pixel>& colors, size_t pixelCount, const uint8_t* entryOf) override;
    void take(size_t first, const uint8_t* indices, size_t stride, size_t count) override;

    // result.meanSquaredError (per color sample) and result.psnr (infinity for an exact result).
    void measure(Result& result) const;

private:
    PixelSpan colors_;
    std::vector<uint8_t>& indices_;
    // By the stage's index: the caller's entry, and its color.
    std::array<uint8_t, 256> entryOf_{};
    std::array<Pixel, 256> drawn_{};
    std::atomic<uint64_t> squaredError_{0};
};

// result.meanSquaredError and result.psnr of a picture with alpha drawn as drawn says: those of
// the picture composited over black and over white, a third of the squared distance of what
// each pixel shows (rgba_rows.h).
void measureWithAlpha(const RgbaRows& rows, const IndexedRgba& drawn, Result& result);

}  // namespace colorquant
