// A pixel with straight (unassociated) alpha as it stands on the window's white background.
#pragma once

#include <cstdint>

#include "image/pixel.h"

namespace colorquant {

// floor((c * alpha + 255 * (255 - alpha) + 127) / 255): the nearest 8-bit value of the blend.
inline uint8_t channelOverWhite(unsigned value, unsigned alpha) {
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

inline Pixel overWhite(unsigned red, unsigned green, unsigned blue, unsigned alpha) {
    Pixel p;
    p.red = channelOverWhite(red, alpha);
    p.green = channelOverWhite(green, alpha);
    p.blue = channelOverWhite(blue, alpha);
    return p;
}

// A row of straight RGBA bytes composited into Pixels.
inline void rgbaRowOverWhite(const uint8_t* rgba, Pixel* out, size_t count) {
    for (size_t x = 0; x < count; ++x, rgba += 4) out[x] = overWhite(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// A row of straight RGBA bytes split into its colors as stored and its alpha.
inline void splitRgbaRow(const uint8_t* rgba, Pixel* out, uint8_t* alpha, size_t count) {
    for (size_t x = 0; x < count; ++x, rgba += 4) {
        out[x] = Pixel(rgba[2], rgba[1], rgba[0]);
        alpha[x] = rgba[3];
    }
}

// Composited where alpha is null, split where it is not.
inline void storeRgbaRow(const uint8_t* rgba, Pixel* out, uint8_t* alpha, size_t count) {
    if (alpha != nullptr) {
        splitRgbaRow(rgba, out, alpha, count);
    } else {
        rgbaRowOverWhite(rgba, out, count);
    }
}

}  // namespace colorquant
