#include "viewer/palette_strip.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>
#include <stdexcept>

namespace colorquant {

namespace {

uint32_t packed(Pixel p) { return uint32_t{p.red} << 16 | uint32_t{p.green} << 8 | p.blue; }

// Rec. 601 weights, in whole numbers: enough to order swatches and tell dark from light.
int luma(Pixel p) { return 299 * p.red + 587 * p.green + 114 * p.blue; }
constexpr int kHalfLuma = 1000 * 128;
constexpr uint64_t kMostPixels = uint64_t{1} << 32;

// The palette's entries by color, for a look-up per pixel: open addressing, the table four
// times the largest palette so that probes stay short.
class EntryOfColor {
public:
    explicit EntryOfColor(const std::vector<Pixel>& palette) {
        if (palette.size() > 256) throw std::invalid_argument("paletteCounts: more than 256 entries");
        keys_.fill(kEmpty);
        for (size_t i = 0; i < palette.size(); ++i) {
            size_t slot = slotOf(packed(palette[i]));
            while (keys_[slot] != kEmpty && keys_[slot] != packed(palette[i])) slot = (slot + 1) % kSlots;
            if (keys_[slot] == kEmpty) {
                keys_[slot] = packed(palette[i]);
                entries_[slot] = static_cast<uint16_t>(i);
            }
        }
    }
    size_t entryOf(Pixel p) const {
        const uint32_t key = packed(p);
        for (size_t slot = slotOf(key);; slot = (slot + 1) % kSlots) {
            if (keys_[slot] == key) return entries_[slot];
            if (keys_[slot] == kEmpty) throw std::invalid_argument("paletteCounts: a pixel in no palette color");
        }
    }

private:
    static constexpr size_t kSlots = 1024;
    static constexpr uint32_t kEmpty = UINT32_MAX;
    static size_t slotOf(uint32_t key) { return (key * 2654435761u) >> 22; }
    std::array<uint32_t, kSlots> keys_{};
    std::array<uint16_t, kSlots> entries_{};
};

}  // namespace

std::vector<uint64_t> paletteCounts(const Image& picture, const std::vector<Pixel>& palette) {
    const EntryOfColor entries(palette);
    std::vector<uint64_t> counts(palette.size());
    // Neighbouring pixels mostly share a color: the last one's entry is reused.
    bool any = false;
    Pixel last;
    size_t lastEntry = 0;
    for (const Pixel& p : picture.pixels) {
        if (!any || !(p == last)) {
            lastEntry = entries.entryOf(p);
            last = p;
            any = true;
        }
        ++counts[lastEntry];
    }
    return counts;
}

std::vector<uint64_t> paletteCounts(const std::vector<uint8_t>& indices, size_t paletteSize) {
    std::vector<uint64_t> counts(256);
    for (const uint8_t index : indices) ++counts[index];
    for (size_t entry = paletteSize; entry < counts.size(); ++entry)
        if (counts[entry] != 0) throw std::invalid_argument("paletteCounts: an index past the palette");
    counts.resize(std::min<size_t>(paletteSize, counts.size()));
    return counts;
}

std::vector<Swatch> stripSwatches(const std::vector<Pixel>& palette, const std::vector<uint64_t>& counts,
                                  int32_t stripWidth) {
    if (counts.size() != palette.size()) throw std::invalid_argument("stripSwatches: a count for each entry");
    std::vector<size_t> order(palette.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&palette](size_t a, size_t b) { return luma(palette[a]) < luma(palette[b]); });
    const uint64_t total = std::accumulate(counts.begin(), counts.end(), uint64_t{0});
    if (total == 0 || stripWidth <= 0) return {};
    // Whole columns of each share, then one more for the largest remainders. A count of at
    // most 2^32 pixels times a width below 2^31 fits in 64 bits.
    if (total > kMostPixels) throw std::invalid_argument("stripSwatches: more than 2^32 pixels");
    std::vector<int32_t> widths(palette.size());
    std::vector<uint64_t> remainders(palette.size());
    int64_t given = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        const uint64_t share = counts[i] * static_cast<uint64_t>(stripWidth);
        widths[i] = static_cast<int32_t>(share / total);
        remainders[i] = share % total;
        given += widths[i];
    }
    std::vector<size_t> byRemainder(palette.size());
    std::iota(byRemainder.begin(), byRemainder.end(), size_t{0});
    std::stable_sort(byRemainder.begin(), byRemainder.end(),
                     [&remainders](size_t a, size_t b) { return remainders[a] > remainders[b]; });
    for (size_t k = 0; given < stripWidth && k < byRemainder.size(); ++k, ++given) ++widths[byRemainder[k]];
    std::vector<Swatch> swatches;
    int32_t left = 0;
    for (const size_t entry : order) {
        if (widths[entry] == 0) continue;
        swatches.push_back(Swatch{entry, left, widths[entry]});
        left += widths[entry];
    }
    return swatches;
}

std::optional<size_t> swatchAt(const std::vector<Swatch>& swatches, int32_t x) {
    const auto after = std::upper_bound(swatches.begin(), swatches.end(), x,
                                        [](int32_t column, const Swatch& s) { return column < s.left; });
    if (after == swatches.begin()) return std::nullopt;
    const Swatch& swatch = *(after - 1);
    if (x - swatch.left >= swatch.width) return std::nullopt;
    return static_cast<size_t>(after - 1 - swatches.begin());
}

Image stripPicture(const std::vector<Swatch>& swatches, const std::vector<Pixel>& palette, int32_t width,
                   int32_t height, std::optional<size_t> lit) {
    Image strip;
    strip.width = std::max(width, 0);
    strip.height = std::max(height, 0);
    strip.pixels.assign(static_cast<size_t>(strip.width) * static_cast<size_t>(strip.height), Pixel(255, 255, 255));
    for (size_t s = 0; s < swatches.size(); ++s) {
        const Swatch& swatch = swatches[s];
        const Pixel color = palette.at(swatch.entry);
        const bool framed = lit == s;
        const Pixel frame = luma(color) < kHalfLuma ? Pixel(255, 255, 255) : Pixel(0, 0, 0);
        for (int32_t y = 0; y < strip.height; ++y) {
            for (int32_t x = swatch.left; x < swatch.left + swatch.width && x < strip.width; ++x) {
                const bool edge = y < 2 || y >= strip.height - 2 || x < swatch.left + 2 || x >= swatch.left + swatch.width - 2;
                strip.setPixel(x, y, framed && edge ? frame : color);
            }
        }
    }
    return strip;
}

std::vector<uint8_t> colorMask(const Image& picture, Pixel color) {
    std::vector<uint8_t> mask(picture.pixels.size());
    std::transform(picture.pixels.begin(), picture.pixels.end(), mask.begin(),
                   [color](const Pixel& p) { return static_cast<uint8_t>(p == color ? 1 : 0); });
    return mask;
}

std::vector<uint8_t> entryMask(const std::vector<uint8_t>& indices, size_t entry) {
    std::vector<uint8_t> mask(indices.size());
    std::transform(indices.begin(), indices.end(), mask.begin(),
                   [entry](uint8_t index) { return static_cast<uint8_t>(index == entry ? 1 : 0); });
    return mask;
}

Image litPicture(const Image& picture, const std::vector<uint8_t>& mask, Pixel litColor) {
    if (mask.size() != picture.pixels.size()) throw std::invalid_argument("litPicture: a mask entry for each pixel");
    const Dimming dimmed(litColor);
    Image lit = picture;
    for (size_t i = 0; i < lit.pixels.size(); ++i)
        if (mask[i] == 0) lit.pixels[i] = dimmed(lit.pixels[i]);
    return lit;
}

// A quarter of the color over a veil of three quarters white or black.
Dimming::Dimming(Pixel litColor) : veil_(luma(litColor) < kHalfLuma ? 3 * 255 : 0) {}

std::string swatchCaption(Pixel color, uint64_t count, uint64_t total) {
    char text[64];
    const double percent = total == 0 ? 0.0 : 100.0 * static_cast<double>(count) / static_cast<double>(total);
    std::snprintf(text, sizeof text, "RGB %d %d %d, %.1f%% of the pixels", color.red, color.green, color.blue, percent);
    return text;
}

}  // namespace colorquant
