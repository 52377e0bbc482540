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
    adaptive,  // the choice among the five filters, row by row, that libpng makes
};

struct PngSettings {
    PaletteOrder order = PaletteOrder::byLightness;
    RowFilters filters = RowFilters::none;
    int deflateLevel = 6;  // libdeflate's, 1 to 12
    // zlib's run-length strategy at level 9 in place of libdeflate: on filtered rows above a
    // megapixel 1 to 4 % smaller than libdeflate's level 9 in a ninth of its time, and faster
    // than its level 6 (bench/README.md).
    bool runLengths = false;
};

// Rows as they are: the smaller file where error diffusion scatters the indices.
inline PngSettings unfilteredPngSettings() { return PngSettings{}; }

// Filters chosen row by row on indices ordered by lightness, so that a step between similar
// colors is a small number: the smaller file where areas are flat, as in pictures mapped
// without diffusion.
inline PngSettings filteredPngSettings() {
    PngSettings settings;
    settings.filters = RowFilters::adaptive;
    return settings;
}

// The settings true-color files are written with: the filters chosen row by row, which suit
// continuous tones, at libdeflate's default level.
inline PngSettings trueColorPngSettings() {
    PngSettings settings;
    settings.filters = RowFilters::adaptive;
    return settings;
}

}  // namespace colorquant
