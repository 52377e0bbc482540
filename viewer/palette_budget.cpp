#include "viewer/palette_budget.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "image/quantize/color_quantize.h"
#include "image/quantize/error_diffusion.h"

namespace colorquant {

namespace {

struct BudgetGrid {
    int colors;
    GridBits bits;
};

constexpr std::array<BudgetGrid, 6> kGrids{{
    {8, {1, 1, 1}},
    {16, {1, 2, 1}},
    {32, {2, 2, 1}},
    {64, {2, 2, 2}},
    {128, {2, 3, 2}},
    {256, {3, 3, 2}},
}};

std::array<uint8_t, 256> levelTable(int bits, GridLevels levels) {
    std::array<uint8_t, 256> table{};
    for (size_t value = 0; value < table.size(); ++value)
        table[value] = gridLevel(static_cast<uint8_t>(value), bits, levels);
    return table;
}

}  // namespace

int doubledBudget(int budget) { return std::clamp(budget * 2, kMinBudget, kMaxBudget); }

int halvedBudget(int budget) { return std::clamp(budget / 2, kMinBudget, kMaxBudget); }

GridBits gridBitsFor(int budget) {
    if (budget < kMinBudget || budget > kMaxBudget) throw std::invalid_argument("gridBitsFor: budget out of range");
    GridBits bits = kGrids.front().bits;
    for (const BudgetGrid& grid : kGrids)
        if (grid.colors <= budget) bits = grid.bits;
    return bits;
}

std::vector<Pixel> gridPalette(GridBits bits, GridLevels levels) {
    std::vector<Pixel> palette;
    palette.reserve(static_cast<size_t>(bits.colors()));
    const auto levelOf = [levels](int range, int channelBits) {
        return gridLevel(static_cast<uint8_t>(range << (8 - channelBits)), channelBits, levels);
    };
    for (int red = 0; red < 1 << bits.red; ++red)
        for (int green = 0; green < 1 << bits.green; ++green)
            for (int blue = 0; blue < 1 << bits.blue; ++blue)
                palette.push_back(Pixel(levelOf(blue, bits.blue), levelOf(green, bits.green), levelOf(red, bits.red)));
    return palette;
}

Image gridPicture(const Image& plain, GridBits bits, GridLevels levels) {
    const std::array<uint8_t, 256> red = levelTable(bits.red, levels);
    const std::array<uint8_t, 256> green = levelTable(bits.green, levels);
    const std::array<uint8_t, 256> blue = levelTable(bits.blue, levels);
    Image picture;
    picture.width = plain.width;
    picture.height = plain.height;
    picture.pixels.resize(plain.pixels.size());
    std::transform(plain.pixels.begin(), plain.pixels.end(), picture.pixels.begin(), [&](Pixel p) {
        return Pixel(blue[p.blue], green[p.green], red[p.red]);
    });
    return picture;
}

Image diffusedPicture(const Image& plain, const std::vector<Pixel>& palette) {
    Image picture;
    picture.width = plain.width;
    picture.height = plain.height;
    diffuseErrors(plain.pixels, plain.width, plain.height, palette, picture.pixels);
    return picture;
}

bool adaptivePicture(const Image& plain, int budget, Image& picture, std::vector<Pixel>& palette) {
    Image made = plain;
    std::vector<Pixel> chosen;
    if (!quantizeColors(made.pixels, budget, chosen)) return false;
    picture = std::move(made);
    palette = std::move(chosen);
    return true;
}

}  // namespace colorquant
