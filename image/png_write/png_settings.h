// How the PNG writer lays out and compresses a file. Measured on photographs quantized to 16, 64
// and 256 colors (bench/png_settings, figures in bench/README.md), two layouts make the smallest
// files, each on its own kind of picture, and the writer tries both (indexed_png.h); the other
// values are there so that the measurement can be repeated.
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
    PaletteOrder order = PaletteOrder::byLightness;
    RowFilters filters = RowFilters::none;
    int zlibLevel = 6;
    int zlibStrategy = 0;  // Z_DEFAULT_STRATEGY; Z_FILTERED 1, Z_RLE 3
    int zlibWindowBits = 15;
    int zlibMemLevel = 9;
};

// Rows as they are, zlib's full search: the smaller file where error diffusion scatters the
// indices. Level 9 saves 0 to 3 % over 6 at two to four times the time, which the writer spends
// on pictures of up to a megapixel only.
inline PngSettings unfilteredPngSettings() { return PngSettings{}; }

// Filters chosen row by row on indices ordered by lightness, so that a step between similar
// colors is a small number, and zlib's run-length strategy on what they leave: the smaller file
// (by 2 to 14 %) where areas are flat, as in pictures mapped without diffusion, and three to
// ten times faster than the full search.
inline PngSettings filteredRunsPngSettings() {
    PngSettings settings;
    settings.filters = RowFilters::adaptive;
    settings.zlibLevel = 9;
    settings.zlibStrategy = 3;
    return settings;
}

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
