/*
 * Turns a palette and its pixel counts into a strip of swatches, and a chosen color into a picture
 * where only its pixels stand out. Counts from paletteCounts go to stripSwatches, which lays out
 * rows of columns; stripPicture paints that layout and swatchAt finds the swatch under a point in
 * it. Both take their row heights from stripRowSpan, so they agree only when given the same
 * swatches and strip height. A mask from colorMask or entryMask then tells litPicture which pixels
 * to leave alone. Nothing is kept between calls.
 */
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
// The weights of luma add up to 1000, so it runs from 0 to 255000 and this is the value of gray
// 128: gray 127 counts as dark, gray 128 as light.
constexpr int kHalfLuma = 1000 * 128;
constexpr uint64_t kMostPixels = uint64_t{1} << 32;

// The palette's entries by color, for a look-up per pixel: open addressing, the table four
// times the largest palette so that probes stay short.
class EntryOfColor {
public:
    explicit EntryOfColor(const std::vector<Pixel>& palette) {
        // At most 256 of the 1024 slots fill up, so a probe always meets its key or an empty slot;
        // the loops below have no other end.
        if (palette.size() > 256) throw std::invalid_argument("paletteCounts: more than 256 entries");
        keys_.fill(kEmpty);
        for (size_t i = 0; i < palette.size(); ++i) {
            size_t slot = slotOf(packed(palette[i]));
            while (keys_[slot] != kEmpty && keys_[slot] != packed(palette[i])) slot = (slot + 1) % kSlots;
            // A repeated color finds its key already there and is skipped, so the first entry of
            // that color keeps all its pixels.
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
    // A packed color has 24 bits, at most 0xFFFFFF, so no color can be mistaken for an empty slot.
    static constexpr uint32_t kEmpty = UINT32_MAX;
    // The product wraps at 32 bits and its top 10 bits are the slot, 0 to 1023. The shift is tied
    // to kSlots: change one and the other must follow.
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
    // Means nothing until the first pixel sets it; the any flag keeps last from being compared
    // before that.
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
    // Room for every value a byte can hold, so the counting loop needs no bounds check; indices
    // past the palette are looked for once, afterwards.
    std::vector<uint64_t> counts(256);
    for (const uint8_t index : indices) ++counts[index];
    for (size_t entry = paletteSize; entry < counts.size(); ++entry)
        if (counts[entry] != 0) throw std::invalid_argument("paletteCounts: an index past the palette");
    counts.resize(std::min<size_t>(paletteSize, counts.size()));
    return counts;
}

namespace {

// One row of swatches for the entries (each with pixels), width columns of at least
// kMinSwatchWidth each.
void layOutRow(const std::vector<Pixel>& palette, const std::vector<uint64_t>& counts, std::vector<size_t> entries,
               int32_t width, int32_t row, std::vector<Swatch>& out) {
    const auto byLuma = [&palette](size_t a, size_t b) {
        return luma(palette[a]) != luma(palette[b]) ? luma(palette[a]) < luma(palette[b]) : a < b;
    };
    // Entries of equal luma go by their index, so the same palette gives the same order each time.
    std::sort(entries.begin(), entries.end(), byLuma);
    // An entry whose share of what the others leave is below the least width takes the least
    // width; that leaves less for the rest, so the test repeats until no more fall below it.
    std::vector<bool> small(entries.size(), false);
    std::vector<int32_t> widths(entries.size(), 0);
    // Flags in small are set and never cleared, so the loop ends. For width 100 and counts 980, 15
    // and 5, the first pass leaves the last two under 3 columns; the second gives them 3 each and
    // the first the remaining 94.
    for (bool changed = true; changed;) {
        changed = false;
        int64_t room = width;
        uint64_t total = 0;
        for (size_t k = 0; k < entries.size(); ++k) {
            if (small[k]) room -= kMinSwatchWidth;
            else total += counts[entries[k]];
        }
        std::vector<uint64_t> remainders(entries.size(), 0);
        int64_t given = 0;
        for (size_t k = 0; k < entries.size(); ++k) {
            if (small[k]) {
                widths[k] = kMinSwatchWidth;
                continue;
            }
            // At most 2^32 pixels times a width below 2^31 fits in 64 bits.
            const uint64_t share = counts[entries[k]] * static_cast<uint64_t>(std::max<int64_t>(room, 0));
            // The total is not zero here: each entry has pixels, and the caller puts at most width
            // / kMinSwatchWidth entries in a row, so the widest share is always at least the least
            // width and never turns small.
            widths[k] = static_cast<int32_t>(share / total);
            remainders[k] = share % total;
            given += widths[k];
        }
        std::vector<size_t> byRemainder;
        for (size_t k = 0; k < entries.size(); ++k)
            if (!small[k]) byRemainder.push_back(k);
        std::stable_sort(byRemainder.begin(), byRemainder.end(),
                         [&remainders](size_t a, size_t b) { return remainders[a] > remainders[b]; });
        // Rounding down loses less than one column per entry, so one pass of single columns brings
        // the sum to room exactly.
        for (size_t j = 0; given < room && j < byRemainder.size(); ++j, ++given) ++widths[byRemainder[j]];
        for (size_t k = 0; k < entries.size(); ++k) {
            if (!small[k] && widths[k] < kMinSwatchWidth) {
                small[k] = true;
                changed = true;
            }
        }
    }
    int32_t left = 0;
    // Two passes over the luma order: first the proportional swatches, then those at the least
    // width, each group staying dark to light.
    for (const bool smallOnes : {false, true}) {
        for (size_t k = 0; k < entries.size(); ++k) {
            if (small[k] != smallOnes) continue;
            out.push_back(Swatch{entries[k], left, widths[k], row});
            left += widths[k];
        }
    }
}

}  // namespace

std::vector<Swatch> stripSwatches(const std::vector<Pixel>& palette, const std::vector<uint64_t>& counts,
                                  int32_t stripWidth) {
    if (counts.size() != palette.size()) throw std::invalid_argument("stripSwatches: a count for each entry");
    const uint64_t total = std::accumulate(counts.begin(), counts.end(), uint64_t{0});
    if (total > kMostPixels) throw std::invalid_argument("stripSwatches: more than 2^32 pixels");
    // Past this point perRow and rows are at least 1, which the divisions below need.
    if (total == 0 || stripWidth < kMinSwatchWidth) return {};
    std::vector<size_t> used;
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i] != 0) used.push_back(i);
    // The most used first, so that the top row holds them where there is more than one.
    std::stable_sort(used.begin(), used.end(), [&counts](size_t a, size_t b) { return counts[a] > counts[b]; });
    const size_t perRow = static_cast<size_t>(stripWidth / kMinSwatchWidth);
    // For 70 used entries and a strip 100 wide, 33 fit in a row, so 3 rows are needed; they take
    // 24, 24 and 22 entries rather than 33, 33 and 4.
    const size_t rows = (used.size() + perRow - 1) / perRow;
    // As many in each row, so that no row is left with a few wide swatches.
    const size_t each = (used.size() + rows - 1) / rows;
    std::vector<Swatch> swatches;
    for (size_t r = 0; r < rows; ++r) {
        const size_t first = r * each;
        const size_t last = std::min(used.size(), first + each);
        layOutRow(palette, counts, std::vector<size_t>(used.begin() + static_cast<ptrdiff_t>(first),
                                                        used.begin() + static_cast<ptrdiff_t>(last)),
                  stripWidth, static_cast<int32_t>(r), swatches);
    }
    return swatches;
}

// Relies on stripSwatches adding rows in ascending order, so the last swatch lies in the bottom
// row.
int32_t stripRows(const std::vector<Swatch>& swatches) { return swatches.empty() ? 0 : swatches.back().row + 1; }

RowSpan stripRowSpan(int32_t row, int32_t rows, int32_t stripHeight) {
    if (rows <= 0 || row < 0 || row >= rows || stripHeight <= 0) return {};
    // Row 0 on top: its upper edge is the strip's.
    const auto edge = [&](int32_t r) { return static_cast<int32_t>(int64_t{stripHeight} * (rows - r) / rows); };
    return RowSpan{edge(row + 1), edge(row) - edge(row + 1)};
}

std::optional<size_t> swatchAt(const std::vector<Swatch>& swatches, int32_t x, int32_t y, int32_t stripHeight) {
    const int32_t rows = stripRows(swatches);
    for (int32_t row = 0; row < rows; ++row) {
        const RowSpan span = stripRowSpan(row, rows, stripHeight);
        // A row squeezed to height 0 fails this test for every y and cannot be hit.
        if (y < span.bottom || y >= span.bottom + span.height) continue;
        for (size_t s = 0; s < swatches.size(); ++s)
            if (swatches[s].row == row && x >= swatches[s].left && x - swatches[s].left < swatches[s].width) return s;
    }
    return std::nullopt;
}

Image stripPicture(const std::vector<Swatch>& swatches, const std::vector<Pixel>& palette, int32_t width,
                   int32_t height, std::optional<size_t> lit) {
    Image strip;
    strip.width = std::max(width, 0);
    strip.height = std::max(height, 0);
    // White stays wherever no swatch reaches, as when the swatches were laid out for a narrower
    // strip.
    strip.pixels.assign(static_cast<size_t>(strip.width) * static_cast<size_t>(strip.height), Pixel(255, 255, 255));
    const int32_t rows = stripRows(swatches);
    for (size_t s = 0; s < swatches.size(); ++s) {
        const Swatch& swatch = swatches[s];
        const Pixel color = palette.at(swatch.entry);
        // With lit empty the comparison is false for every swatch, so none is framed.
        const bool framed = lit == s;
        const Pixel frame = luma(color) < kHalfLuma ? Pixel(255, 255, 255) : Pixel(0, 0, 0);
        const RowSpan span = stripRowSpan(swatch.row, rows, strip.height);
        // A frame two pixels wide where the swatch has room for it, one where it has not.
        const int32_t line = std::min({2, (swatch.width - 1) / 2, (span.height - 1) / 2});
        for (int32_t y = span.bottom; y < span.bottom + span.height; ++y) {
            for (int32_t x = swatch.left; x < swatch.left + swatch.width && x < strip.width; ++x) {
                // A swatch 3 wide in a row at least 3 high gets a line of 1 and keeps one column
                // of its color; at a height of 2 the line is 0 and every pixel counts as edge.
                const bool edge = line <= 0 || y < span.bottom + line || y >= span.bottom + span.height - line ||
                                  x < swatch.left + line || x >= swatch.left + swatch.width - line;
                strip.setPixel(x, y, framed && edge ? frame : color);
            }
        }
    }
    return strip;
}

// Compares colors, so entries that repeat a color are lit together, while entryMask tells them
// apart by index.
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
    // The veil is worked out once for the picture. A value of 100 becomes (100 + 765) / 4 = 216
    // around a dark lit color and 100 / 4 = 25 around a light one.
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
    // A total of 0 gives 0.0 instead of a division by zero. One decimal is shown, so 1 pixel in
    // 3000 reads as 0.0%.
    const double percent = total == 0 ? 0.0 : 100.0 * static_cast<double>(count) / static_cast<double>(total);
    std::snprintf(text, sizeof text, "RGB %d %d %d, %.1f%% of the pixels", color.red, color.green, color.blue, percent);
    return text;
}

}  // namespace colorquant
