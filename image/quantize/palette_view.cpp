/*
 * Turns runs of palette indices into either stored indices or drawn pixels. A sink's begin
 * prepares a 256-entry table, and take then only reads that table and writes its own run, which is
 * why runs that don't overlap can arrive from several threads once begin has returned. Drawing
 * relies on stores that overlap by one byte, so the order within a run matters.
 */
#include "image/quantize/palette_view.h"

#include <cstring>

#include "image/huge_pages.h"

namespace colorquant {

void IndicesInto::begin(const std::vector<Pixel>&, size_t pixelCount, const uint8_t* entryOf) {
    // Copied here, so take never needs the caller's entryOf array again.
    for (size_t i = 0; i < entryOf_.size(); ++i) entryOf_[i] = entryOf != nullptr ? entryOf[i] : static_cast<uint8_t>(i);
    if (indices_.size() == pixelCount) return;
    indices_.clear();
    indices_.reserve(pixelCount);
    // Comes after reserve, when the memory exists, and before resize writes zeros through it.
    adviseHugePages(indices_.data(), pixelCount);
    indices_.resize(pixelCount);
}

void IndicesInto::take(size_t first, const uint8_t* indices, size_t stride, size_t count) {
    uint8_t* const out = indices_.data() + first;
    for (size_t i = 0; i < count; ++i) out[i] = entryOf_[indices[i * stride]];
}

PaletteColors::PaletteColors(const std::vector<Pixel>& palette) {
    static_assert(sizeof(Pixel) == 3, "a pixel and one byte more in a four-byte store");
    // Three bytes are copied, so the fourth keeps its zero; colors past the 256th are ignored.
    for (size_t i = 0; i < palette.size() && i < colors_.size(); ++i) std::memcpy(&colors_[i], &palette[i], sizeof(Pixel));
}

void PaletteColors::draw(const uint8_t* indices, size_t stride, size_t count, Pixel* out) const {
    // Without this, count - 1 below would wrap around.
    if (count == 0) return;
    uint8_t* const bytes = reinterpret_cast<uint8_t*>(out);
    const uint32_t* const colors = colors_.data();
    // Consecutive indices, the mapping's, four at a time: the loop's own steps are then most of
    // what a pixel costs no more.
    if (stride == 1) {
        size_t i = 0;
        // Strictly less, because the fourth store spills a byte into pixel i + 4, which must still
        // belong to this run. With count 5 one group is drawn and the spill lands in pixel 4,
        // written last; with count 4 the single-pixel loop draws three.
        for (; i + 4 < count; i += 4) {
            uint8_t* const at = bytes + i * sizeof(Pixel);
            std::memcpy(at, &colors[indices[i]], sizeof(uint32_t));
            std::memcpy(at + 3, &colors[indices[i + 1]], sizeof(uint32_t));
            std::memcpy(at + 6, &colors[indices[i + 2]], sizeof(uint32_t));
            std::memcpy(at + 9, &colors[indices[i + 3]], sizeof(uint32_t));
        }
        for (; i + 1 < count; ++i) std::memcpy(bytes + i * sizeof(Pixel), &colors[indices[i]], sizeof(uint32_t));
    } else {
        for (size_t i = 0; i + 1 < count; ++i) {
            std::memcpy(bytes + i * sizeof(Pixel), &colors[indices[i * stride]], sizeof(uint32_t));
        }
    }
    std::memcpy(bytes + (count - 1) * sizeof(Pixel), &colors[indices[(count - 1) * stride]], sizeof(Pixel));
}

// The colors are those the indices name, whichever entry of the caller's palette each is.
void ColorsInto::begin(const std::vector<Pixel>& colors, size_t, const uint8_t*) { colors_ = PaletteColors(colors); }

void ColorsInto::take(size_t first, const uint8_t* indices, size_t stride, size_t count) {
    colors_.draw(indices, stride, count, pixels_ + first);
}

}  // namespace colorquant
