/*
 * Sorts a sequence of the caller's positions rather than the palette itself, so that one walk over
 * the result yields the reordered entries, the length of the translucent run and the table from
 * old indices to new ones.
 */
#include "image/png_write/palette_order.h"

#include <algorithm>
#include <numeric>

namespace colorquant {

namespace {

// Rec. 601 luma scaled by 1000; alpha breaks ties so that the order is total.
uint32_t lightnessKey(const PaletteEntry& entry) {
    // The weights add up to 1000, so opaque white gives 255000 * 256 + 255 = 65280255, well within
    // 32 bits.
    return (299u * entry.r + 587u * entry.g + 114u * entry.b) * 256u + entry.a;
}

}  // namespace

StoredPalette orderPalette(std::span<const PaletteEntry> palette, std::span<const uint8_t> indices, PaletteOrder order) {
    std::array<uint64_t, 256> uses{};
    if (order == PaletteOrder::byUse) {
        for (const uint8_t index : indices) ++uses[index];
    }
    std::vector<uint16_t> sequence(palette.size());
    std::iota(sequence.begin(), sequence.end(), uint16_t{0});
    // Stable, so that entries alike in every key keep the caller's order.
    std::stable_sort(sequence.begin(), sequence.end(), [&](uint16_t left, uint16_t right) {
        const bool leftTranslucent = palette[left].a != 255;
        const bool rightTranslucent = palette[right].a != 255;
        if (leftTranslucent != rightTranslucent) return leftTranslucent;
        switch (order) {
            // Every pair counts as equal, which leaves the order to the stable sort.
            case PaletteOrder::asGiven: return false;
            case PaletteOrder::byUse: return uses[left] > uses[right];
            case PaletteOrder::byLightness: return lightnessKey(palette[left]) < lightnessKey(palette[right]);
        }
        return false;
    });
    StoredPalette stored;
    stored.entries.reserve(palette.size());
    for (size_t position = 0; position < sequence.size(); ++position) {
        const PaletteEntry& entry = palette[sequence[position]];
        stored.entries.push_back(entry);
        // The translucent entries lead, so the last of them sets the count: alphas 255, 0, 128 as
        // given are stored in the sequence 1, 2, 0, with a count of 2 and newIndex 2, 0, 1.
        if (entry.a != 255) stored.translucentCount = position + 1;
        stored.newIndex[sequence[position]] = static_cast<uint8_t>(position);
    }
    return stored;
}

// 17 entries already take 8 bits, as PNG has no depth between 4 and 8.
int indexBitDepth(size_t count) {
    if (count <= 2) return 1;
    if (count <= 4) return 2;
    if (count <= 16) return 4;
    return 8;
}

}  // namespace colorquant
