// How the PNG writer lays out and compresses a file. The defaults are the smallest files found
// on photographs quantized to 16, 64 and 256 colors (bench/png-settings); the other values are
// there so that the measurement can be repeated.
#pragma once

#include <cstdint>

namespace colorquant {

enum class PaletteOrder : uint8_t {
    asGiven,      // the caller's order (the translucent entries still come first)
    byUse,        // the most used entry first
    byLightness,  // darkest first, so that neighbouring indices hold similar colors
};

enum class RowFilters : uint8_t {
    none,      // every row stored as it is
    adaptive,  // libpng's choice among the five filters, row by row
};

struct PngSettings {
    PaletteOrder order = PaletteOrder::byUse;
    RowFilters filters = RowFilters::none;
    int zlibLevel = 9;
    int zlibStrategy = 0;  // Z_DEFAULT_STRATEGY; Z_FILTERED 1, Z_RLE 3
    int zlibWindowBits = 15;
    int zlibMemLevel = 9;
};

// The settings true-color files are written with: libpng's adaptive filters, which suit
// continuous tones, at zlib's default level.
inline PngSettings trueColorPngSettings() {
    PngSettings settings;
    settings.filters = RowFilters::adaptive;
    settings.zlibLevel = 6;
    settings.zlibMemLevel = 8;
    return settings;
}

}  // namespace colorquant
