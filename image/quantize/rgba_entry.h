// One entry of a palette with alpha, as the stages for pictures with alpha choose it: not
// premultiplied, a pixel drawn in it shows red, green and blue at alpha / 255 coverage.
#pragma once

#include <cstdint>

namespace colorquant {

struct RgbaEntry {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
    friend bool operator==(const RgbaEntry&, const RgbaEntry&) = default;
};

}  // namespace colorquant
