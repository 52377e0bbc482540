#include "image/quantize/dark_weight.h"

#include <array>
#include <cmath>

#include "image/quantize/cell_geometry.h"

namespace colorquant {

namespace {

// Weights rise by one step for each of these L* a tone lies below: kDarkWeightBase at L* 30 and
// above, then in equal steps to twice that near black (each step's edge halfway between two
// whole weights of the line from 30 down to 0).
constexpr double kDarkLightness = 30.0;
constexpr int kSteps = static_cast<int>(kDarkWeightBase);

// Relative luminance (Y) of a color, from sRGB's transfer function undone value by value.
struct Luminance {
    std::array<double, 256> linear;
    std::array<double, kSteps> below;  // the Y of each step's edge, descending
    Luminance() {
        for (size_t i = 0; i < linear.size(); ++i) {
            const double v = static_cast<double>(i) / 255.0;
            linear[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        for (int k = 0; k < kSteps; ++k) {
            const double lightness = kDarkLightness * (1 - (k + 0.5) / kSteps);
            const double f = (lightness + 16) / 116;
            below[static_cast<size_t>(k)] = f > 6.0 / 29 ? f * f * f : lightness * 27 / 24389;
        }
    }
    double of(Pixel color) const {
        return 0.2126729 * linear[color.red] + 0.7151522 * linear[color.green] + 0.0721750 * linear[color.blue];
    }
};

const Luminance& luminance() {
    static const Luminance table;
    return table;
}

}  // namespace

uint64_t darkWeightOfCell(uint32_t coarseCell) {
    // The middle of the cell: each channel at offset 2 of 0 to 3.
    constexpr uint32_t kMiddle = 2u << (2 * kCellShift) | 2u << kCellShift | 2u;
    const Luminance& table = luminance();
    const double y = table.of(colorAt(coarseCell, kMiddle));
    uint64_t weight = kDarkWeightBase;
    for (const double edge : table.below) weight += y <= edge ? 1 : 0;
    return weight;
}

void weighCell(ColorCell& cell) {
    auto channel = [&](size_t c) { return static_cast<uint8_t>(cell.sum[c] / cell.count); };
    const uint64_t w = darkWeightOfCell(coarseCellOf(Pixel(channel(2), channel(1), channel(0))));
    cell.count *= w;
    for (uint64_t& s : cell.sum) s *= w;
}

void weighCells(std::vector<ColorCell>& cells) {
    for (ColorCell& cell : cells) weighCell(cell);
}

}  // namespace colorquant
