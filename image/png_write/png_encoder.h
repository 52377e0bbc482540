// A whole PNG file made in memory by libpng, from rows a source hands over one at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/png_write/palette_order.h"
#include "image/png_write/png_settings.h"

namespace colorquant {

class PngRowSource {
public:
    virtual ~PngRowSource() = default;
    // The bytes of row y (top row 0) as PNG stores them, valid until the next call. Must not throw.
    virtual const uint8_t* row(uint32_t y) = 0;
};

struct PngFileLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 8;
    int colorType = 0;                     // PNG_COLOR_TYPE_...
    std::span<const PaletteEntry> palette;  // for PNG_COLOR_TYPE_PALETTE only
    size_t translucentCount = 0;           // the length of the tRNS chunk, none where 0
};

// Replaces out by the file. False, with libpng's words in message, where libpng refuses (out
// is then unchanged); throws std::bad_alloc when memory runs out.
bool encodePng(const PngFileLayout& layout, const PngSettings& settings, PngRowSource& rows, std::vector<uint8_t>& out,
               std::string& message);

}  // namespace colorquant
