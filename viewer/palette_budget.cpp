#include "viewer/palette_budget.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "image/quantize/color_quantize.h"  // a view drawn over its own copy of the pixels, not expanded from indices
#include "image/quantize/error_diffusion.h"  // views diffused in a palette given, which the face does not take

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
    // A channel's level is its kept bits with the rest cleared, or with the highest of the rest
    // set for the middle: one AND and one OR per byte. Over 16 pixels the pattern of the three
    // channels repeats in 48 bytes, a loop the compiler puts in vector registers.
    constexpr size_t kSpan = 48;
    std::array<uint8_t, kSpan> keep{}, middle{};
    const std::array<int, 3> channelBits{bits.red, bits.green, bits.blue};
    for (size_t k = 0; k < kSpan; ++k) {
        const int dropped = 8 - channelBits[k % 3];
        keep[k] = static_cast<uint8_t>(0xFF << dropped);
        middle[k] = levels == GridLevels::middle ? static_cast<uint8_t>(1 << dropped >> 1) : 0;
    }
    Image picture = plain;
    // Pixel is three bytes red, green, blue, in the order of channelBits.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(picture.pixels.data());
    const size_t count = picture.pixels.size() * sizeof(Pixel);
    size_t i = 0;
    for (; i + kSpan <= count; i += kSpan)
        for (size_t k = 0; k < kSpan; ++k) bytes[i + k] = static_cast<uint8_t>((bytes[i + k] & keep[k]) | middle[k]);
    for (size_t k = 0; i + k < count; ++k) bytes[i + k] = static_cast<uint8_t>((bytes[i + k] & keep[k]) | middle[k]);
    return picture;
}

IndexedPicture gridIndexed(const Image& plain, GridBits bits, GridLevels levels) {
    // gridPalette's index of a pixel is its kept bits side by side, red highest: one table of
    // each channel's share, looked up three times a pixel.
    std::array<std::array<uint8_t, 256>, 3> share{};
    for (int value = 0; value < 256; ++value) {
        share[0][static_cast<size_t>(value)] = static_cast<uint8_t>(value >> (8 - bits.red) << (bits.green + bits.blue));
        share[1][static_cast<size_t>(value)] = static_cast<uint8_t>(value >> (8 - bits.green) << bits.blue);
        share[2][static_cast<size_t>(value)] = static_cast<uint8_t>(value >> (8 - bits.blue));
    }
    IndexedPicture made;
    made.width = plain.width;
    made.height = plain.height;
    made.palette = gridPalette(bits, levels);
    made.indices.resize(plain.pixels.size());
    for (size_t i = 0; i < plain.pixels.size(); ++i) {
        const Pixel& p = plain.pixels[i];
        made.indices[i] = static_cast<uint8_t>(share[0][p.red] | share[1][p.green] | share[2][p.blue]);
    }
    return made;
}

Image diffusedPicture(const Image& plain, const std::vector<Pixel>& palette) {
    Image picture;
    picture.width = plain.width;
    picture.height = plain.height;
    diffuseErrors(plain.pixels, plain.width, plain.height, palette, picture.pixels);
    return picture;
}

IndexedPicture diffusedIndexed(const Image& plain, const std::vector<Pixel>& palette) {
    IndexedPicture picture;
    picture.width = plain.width;
    picture.height = plain.height;
    picture.palette = palette;
    // At full strength, diffusedPicture's colors are these indices' view.
    diffuseErrors(plain.pixels, plain.width, plain.height, palette, 1.0f, picture.indices);
    useFirstEntries(picture);
    return picture;
}

bool adaptivePicture(const Image& plain, int budget, Image& picture, std::vector<Pixel>& palette) {
    Image made = plain;
    std::vector<Pixel> chosen;
    if (quantizeColors(made.pixels, budget, chosen).failed()) return false;
    picture = std::move(made);
    palette = std::move(chosen);
    return true;
}

}  // namespace colorquant
