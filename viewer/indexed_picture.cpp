/*
 * Converts pictures between RGB pixels and one-byte palette indices. indexedFrom and
 * useFirstEntries keep the same rule, that a color standing twice in the palette is referred to by
 * its first entry; the one applies it while making indices, the other to indices already made.
 * expanded and expandedRow go back to RGB and rely on every index being within the palette.
 */
#include "viewer/indexed_picture.h"

#include <array>
#include <new>
#include <utility>

namespace colorquant {

namespace {

// Gives each color its own number below 2^24, the size of the lookup tables.
uint32_t colorKey(const Pixel& p) { return uint32_t{p.red} << 16 | uint32_t{p.green} << 8 | p.blue; }

}  // namespace

bool indexedFrom(const Image& picture, const std::vector<Pixel>& palette, IndexedPicture& out) {
    // An index must fit in a byte. An empty palette fails even for a picture with no pixels.
    if (palette.empty() || palette.size() > 256) return false;
    // An index for every RGB color (16 MB) and a bit for whether the palette has it: one lookup
    // a pixel, in the few pages of the palette's colors.
    std::vector<uint8_t> table(size_t{1} << 24, 0);
    // Needed beside the table, where 0 can mean either entry 0 or a color the palette lacks.
    std::vector<bool> known(size_t{1} << 24, false);
    // Runs backward so that the lowest index of a repeated color is written last and stays: in the
    // palette A, B, A, color A gets 0.
    for (size_t i = palette.size(); i-- > 0;) {
        table[colorKey(palette[i])] = static_cast<uint8_t>(i);
        known[colorKey(palette[i])] = true;
    }
    // Built aside, so that out is unchanged when a pixel's color is not found.
    IndexedPicture made;
    made.width = picture.width;
    made.height = picture.height;
    made.palette = palette;
    made.indices.resize(picture.pixels.size());
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint32_t key = colorKey(picture.pixels[i]);
        if (!known[key]) return false;
        made.indices[i] = table[key];
    }
    out = std::move(made);
    return true;
}

std::shared_ptr<const IndexedPicture> indexedOf(const Image& picture, const std::vector<Pixel>& palette) {
    auto indexed = std::make_shared<IndexedPicture>();
    if (!indexedFrom(picture, palette, *indexed)) throw std::bad_alloc();
    return indexed;
}

void useFirstEntries(IndexedPicture& picture) {
    std::array<uint8_t, 256> first{};
    bool twice = false;
    for (size_t i = 0; i < picture.palette.size() && i < first.size(); ++i) {
        // Ends at i at the latest, where the entry equals itself. The palette A, B, A gives first
        // = 0, 1, 0, so index 2 becomes 0.
        size_t j = 0;
        while (!(picture.palette[j] == picture.palette[i])) ++j;
        first[i] = static_cast<uint8_t>(j);
        twice = twice || j != i;
    }
    if (twice)
        for (uint8_t& index : picture.indices) index = first[index];
}

std::vector<Pixel> reducedGridPalette() {
    std::vector<Pixel> palette;
    // Red, green and blue steps weigh 16, 4 and 1: red 128, green 64, blue 192 is entry 32 + 4 + 3
    // = 39.
    for (int red = 0; red < 256; red += 64)
        for (int green = 0; green < 256; green += 64)
            for (int blue = 0; blue < 256; blue += 64)
                palette.push_back(Pixel(static_cast<uint8_t>(blue), static_cast<uint8_t>(green), static_cast<uint8_t>(red)));
    return palette;
}

// The returned pointer is into scratch, so it holds only until scratch is next resized, as by a
// call for a wider picture, or destroyed.
const Pixel* expandedRow(const IndexedPicture& picture, int64_t y, std::vector<Pixel>& scratch) {
    const auto width = static_cast<size_t>(picture.width);
    scratch.resize(width);
    const uint8_t* const row = picture.indices.data() + static_cast<size_t>(y) * width;
    for (size_t x = 0; x < width; ++x) scratch[x] = picture.palette[row[x]];
    return scratch.data();
}

Image expanded(const IndexedPicture& picture) {
    Image image;
    image.width = picture.width;
    image.height = picture.height;
    image.pixels.resize(picture.indices.size());
    for (size_t i = 0; i < picture.indices.size(); ++i) image.pixels[i] = picture.palette[picture.indices[i]];
    return image;
}

}  // namespace colorquant
