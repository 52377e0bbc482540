#include "image/quantize/palette_view.h"

#include <cstring>

#include "image/huge_pages.h"
#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

constexpr size_t kPixelBlock = size_t{1} << 16;
constexpr size_t kMaxWorkers = 16;

}  // namespace

void IndicesInto::begin(const std::vector<Pixel>&, size_t pixelCount) {
    if (indices_.size() == pixelCount) return;
    indices_.clear();
    indices_.reserve(pixelCount);
    adviseHugePages(indices_.data(), pixelCount);
    indices_.resize(pixelCount);
}

void IndicesInto::take(size_t first, const uint8_t* indices, size_t count) {
    std::memcpy(indices_.data() + first, indices, count);
}

PaletteColors::PaletteColors(const std::vector<Pixel>& palette) {
    static_assert(sizeof(Pixel) == 3, "a pixel and one byte more in a four-byte store");
    for (size_t i = 0; i < palette.size() && i < colors_.size(); ++i) std::memcpy(&colors_[i], &palette[i], sizeof(Pixel));
}

void PaletteColors::draw(const uint8_t* indices, size_t count, Pixel* out) const {
    if (count == 0) return;
    uint8_t* const bytes = reinterpret_cast<uint8_t*>(out);
    for (size_t i = 0; i + 1 < count; ++i) std::memcpy(bytes + i * sizeof(Pixel), &colors_[indices[i]], sizeof(uint32_t));
    std::memcpy(bytes + (count - 1) * sizeof(Pixel), &colors_[indices[count - 1]], sizeof(Pixel));
}

void ColorsInto::begin(const std::vector<Pixel>& palette, size_t) { colors_ = PaletteColors(palette); }

void ColorsInto::take(size_t first, const uint8_t* indices, size_t count) { colors_.draw(indices, count, pixels_ + first); }

void paletteView(const std::vector<uint8_t>& indices, const std::vector<Pixel>& palette, Pixel* out) {
    const PaletteColors colors(palette);
    forEachBlock(indices.size(), kPixelBlock, kMaxWorkers, [&](size_t first, size_t last, size_t) {
        colors.draw(indices.data() + first, last - first, out + first);
    });
}

}  // namespace colorquant
