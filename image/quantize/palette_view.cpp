#include "image/quantize/palette_view.h"

#include <array>
#include <cstring>

#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

constexpr size_t kPixelBlock = size_t{1} << 16;
constexpr size_t kMaxWorkers = 16;

}  // namespace

void paletteView(const std::vector<uint8_t>& indices, const std::vector<Pixel>& palette, Pixel* out) {
    static_assert(sizeof(Pixel) == 3, "a pixel and one byte more in a four-byte store");
    // Each color as four bytes, the fourth zero, so that a pixel is one four-byte store whose
    // last byte the next pixel's store replaces.
    std::array<uint32_t, 256> colors{};
    for (size_t i = 0; i < palette.size() && i < colors.size(); ++i) std::memcpy(&colors[i], &palette[i], sizeof(Pixel));
    forEachBlock(indices.size(), kPixelBlock, kMaxWorkers, [&](size_t first, size_t last, size_t) {
        uint8_t* const bytes = reinterpret_cast<uint8_t*>(out);
        const uint8_t* const in = indices.data();
        for (size_t i = first; i + 1 < last; ++i) std::memcpy(bytes + i * sizeof(Pixel), &colors[in[i]], sizeof(uint32_t));
        // The block's last pixel in three bytes: the next one may be another thread's.
        std::memcpy(bytes + (last - 1) * sizeof(Pixel), &colors[in[last - 1]], sizeof(Pixel));
    });
}

}  // namespace colorquant
