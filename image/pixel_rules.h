// What each true-color loader does to one decoded color, shared by every layer that decodes:
// the rule travels with the pixels so that a decoder can apply it while a row is in cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/pixel.h"

namespace colorquant {

enum class PixelRule : uint8_t { copy, reduce, redden };

// Each channel to value / 64 * 64, the four levels 0, 64, 128, 192: the low six bits cleared.
inline uint8_t reduceChannel(uint8_t value) { return static_cast<uint8_t>(value & 0xC0); }

inline Pixel reduceColor(Pixel color) {
    Pixel reduced;
    reduced.red = reduceChannel(color.red);
    reduced.green = reduceChannel(color.green);
    reduced.blue = reduceChannel(color.blue);
    return reduced;
}

// Where green is strictly the strongest channel it takes blue's value, so green areas turn
// toward red; ties keep the color.
inline Pixel reddenColor(Pixel color) {
    if (color.green > color.blue && color.green > color.red) color.green = color.blue;
    return color;
}

inline Pixel applyPixelRule(Pixel color, PixelRule rule) {
    switch (rule) {
        case PixelRule::copy: return color;
        case PixelRule::reduce: return reduceColor(color);
        case PixelRule::redden: return reddenColor(color);
    }
    return color;
}

// The rule on every pixel of [pixels, pixels + count), in place, for pictures whose decoder
// did not apply it on the way. Vectorized where the processor allows.
void applyPixelRule(Pixel* pixels, size_t count, PixelRule rule);
// The same, one pixel at a time on every processor: the reference the vectorized pass is
// checked against.
void applyPixelRulePlain(Pixel* pixels, size_t count, PixelRule rule);

}  // namespace colorquant
