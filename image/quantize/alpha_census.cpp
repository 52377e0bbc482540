#include "image/quantize/alpha_census.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_map>

#include "image/quantize/palette_limit.h"

namespace colorquant {

namespace {

// Distinct 32-bit values, counted until there are more than kMaxPaletteColors.
class FewDistinct {
public:
    // False once past the limit; the value is then not kept.
    bool add(uint32_t value) {
        if (over_) return false;
        uint32_t slot = (value * 2654435761u) >> (32 - kSlotBits);
        // Linear probing ends because the table is never more than a quarter full, so a free slot
        // always turns up.
        while (used_[slot]) {
            if (values_[slot] == value) return true;
            slot = (slot + 1) & (kSlots - 1);
        }
        // Tested only after the probe, so that a value already kept still succeeds when the set is
        // full; only a new one tips it over.
        if (count_ == static_cast<size_t>(kMaxPaletteColors)) {
            over_ = true;
            return false;
        }
        used_[slot] = true;
        values_[slot] = value;
        ++count_;
        return true;
    }
    bool over() const { return over_; }
    size_t count() const { return count_; }
    std::vector<uint32_t> sorted() const {
        std::vector<uint32_t> values;
        for (size_t i = 0; i < kSlots; ++i) {
            if (used_[i]) values.push_back(values_[i]);
        }
        std::sort(values.begin(), values.end());
        return values;
    }

private:
    static constexpr unsigned kSlotBits = 10;  // four slots for each value kept
    static constexpr size_t kSlots = size_t{1} << kSlotBits;
    std::array<uint32_t, kSlots> values_{};
    // Occupancy is held apart from the values, so that 0 can be a value like any other.
    std::array<bool, kSlots> used_{};
    size_t count_ = 0;
    bool over_ = false;
};

// Red lands in the highest byte, so sorting the words sorts by red, then green, blue and alpha.
inline uint32_t packed(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// More distinct colors than this in so few cells (a veil of fine noise over a whole
// photograph) would cost the split more time than the entries it saves are worth.
constexpr size_t kMaxColorCells = size_t{1} << 16;

// Every distinct color of one kind, opaque or partly transparent, as a cell of its own; none
// where there are more than kMaxColorCells.
std::vector<SeenCell> colorCellsOf(const RgbaRows& rows, bool opaque) {
    std::vector<SeenCell> cells;
    std::unordered_map<uint32_t, uint32_t> slotOfColor;
    uint32_t last = 0;  // no visible color packs to 0, whose alpha is 0
    uint32_t lastSlot = 0;
    for (int32_t y = 0; y < rows.height(); ++y) {
        const uint8_t* p = rows.row(y);
        for (int32_t x = 0; x < rows.width(); ++x, p += 4) {
            if (p[3] == 0 || (p[3] == 255) != opaque) continue;
            const uint32_t color = packed(p);
            if (color != last) {
                const auto [slot, added] = slotOfColor.try_emplace(color, static_cast<uint32_t>(cells.size()));
                if (added) {
                    if (cells.size() == kMaxColorCells) return {};
                    SeenCell cell;
                    const Seen q = seen(p);
                    for (int k = 0; k < 4; ++k) cell.sum[k] = q.v[k];
                    cells.push_back(cell);
                }
                last = color;
                lastSlot = slot->second;
            }
            cells[lastSlot].count += 1;
        }
    }
    // The sums were of one pixel each.
    for (SeenCell& c : cells) {
        for (double& s : c.sum) s *= c.count;
    }
    return cells;
}

// Every distinct visible color and its count; none where there are more than kMaxCountedColors,
// found out as soon as the next one is met.
std::vector<CountedColor> visibleColorsOf(const RgbaRows& rows) {
    std::unordered_map<uint32_t, double> counts;
    uint32_t last = 0;  // no visible color packs to 0, whose alpha is 0
    double* lastCount = nullptr;
    for (int32_t y = 0; y < rows.height(); ++y) {
        const uint8_t* p = rows.row(y);
        for (int32_t x = 0; x < rows.width(); ++x, p += 4) {
            if (p[3] == 0) continue;
            const uint32_t color = packed(p);
            if (color != last) {
                const auto [slot, added] = counts.try_emplace(color, 0.0);
                if (added && counts.size() > kMaxCountedColors) return {};
                last = color;
                lastCount = &slot->second;
            }
            *lastCount += 1;
        }
    }
    std::vector<CountedColor> colors;
    colors.reserve(counts.size());
    for (const auto& [v, count] : counts) {
        colors.push_back(CountedColor{RgbaEntry{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                                static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)},
                                      count});
    }
    std::sort(colors.begin(), colors.end(), [](const CountedColor& p, const CountedColor& q) {
        return std::tie(p.color.r, p.color.g, p.color.b, p.color.a) < std::tie(q.color.r, q.color.g, q.color.b, q.color.a);
    });
    return colors;
}

}  // namespace

AlphaCensus takeAlphaCensus(const RgbaRows& rows) {
    AlphaCensus census;
    std::vector<uint32_t> slotOfCell(kSeenCells, UINT32_MAX);
    FewDistinct opaque, translucent;
    std::vector<SeenCell> opaqueCells(size_t{1} << 15);
    for (int32_t y = 0; y < rows.height(); ++y) {
        const uint8_t* p = rows.row(y);
        for (int32_t x = 0; x < rows.width(); ++x, p += 4) {
            if (p[3] == 0) {
                ++census.transparent;
            } else if (p[3] == 255) {
                ++census.opaque;
                census.opaqueColors.push_back(Pixel(p[2], p[1], p[0]));
                opaque.add(packed(p));
                SeenCell& c = opaqueCells[uint32_t{p[0]} >> 3 << 10 | uint32_t{p[1]} >> 3 << 5 | uint32_t{p[2]} >> 3];
                c.count += 1;
                for (int k = 0; k < 3; ++k) c.sum[k] += p[k];
            } else {
                ++census.translucent;
                translucent.add(packed(p));
                const Seen q = seen(p);
                const uint32_t cell = seenCellOf(q);
                if (slotOfCell[cell] == UINT32_MAX) {
                    slotOfCell[cell] = static_cast<uint32_t>(census.translucentCells.size());
                    census.translucentCells.emplace_back();
                }
                SeenCell& c = census.translucentCells[slotOfCell[cell]];
                c.count += 1;
                for (int k = 0; k < 4; ++k) c.sum[k] += q.v[k];
            }
        }
    }
    for (SeenCell& c : opaqueCells) {
        if (c.count == 0) continue;
        c.sum[3] = c.count * (255 * kAlphaScale);
        census.opaqueCells.push_back(c);
    }
    census.fewOpaque = !opaque.over();
    census.opaqueDistinct = opaque.count();
    // Only where both kinds' cells together are fewer than a palette's entries can the split
    // run out of cells.
    const size_t cells = census.opaqueCells.size() + census.translucentCells.size();
    if (census.translucent > 0 && cells < static_cast<size_t>(kMaxPaletteColors)) {
        census.translucentColorCells = colorCellsOf(rows, false);
        if (census.opaque > 0) census.opaqueColorCells = colorCellsOf(rows, true);
    }
    census.visibleColors = visibleColorsOf(rows);
    census.fewTranslucent = !translucent.over();
    if (census.fewTranslucent) {
        for (const uint32_t v : translucent.sorted()) {
            census.translucentColors.push_back(RgbaEntry{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                                         static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        }
    }
    return census;
}

}  // namespace colorquant
