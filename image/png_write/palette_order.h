// The order palette entries are stored in: translucent entries first, so that the tRNS chunk
// ends at the last of them, then the opaque ones, each group in the order asked for.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "image/png_write/png_settings.h"

namespace colorquant {

struct PaletteEntry {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
    friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

struct StoredPalette {
    std::vector<PaletteEntry> entries;  // in the order written
    size_t translucentCount = 0;        // entries[0, translucentCount) have alpha below 255
    std::array<uint8_t, 256> newIndex{};  // the stored index of each of the caller's entries
};

// palette holds 1 to 256 entries; indices only values below palette.size() (checked by the
// caller), whose use counts byUse orders by.
StoredPalette orderPalette(std::span<const PaletteEntry> palette, std::span<const uint8_t> indices, PaletteOrder order);

// The smallest PNG bit depth (1, 2, 4 or 8) whose indices reach every entry of a palette of
// count entries.
int indexBitDepth(size_t count);

}  // namespace colorquant
