// One color of a picture, shared by every layer: the BMP reader, the other formats, the
// quantizer and the picture record.
#pragma once

#include <cstdint>
#include <span>

namespace colorquant {

// The field order and the three-byte size are what glDrawPixels reads as GL_RGB /
// GL_UNSIGNED_BYTE, so an array of Pixel goes to OpenGL as it is.
struct Pixel {
    uint8_t red;
    uint8_t green;
    uint8_t blue;

    Pixel() : Pixel(0, 0, 0) {}
    // Blue first: the order of the bytes of a pixel in a BMP file.
    Pixel(uint8_t blueValue, uint8_t greenValue, uint8_t redValue)
        : red(redValue), green(greenValue), blue(blueValue) {}

    friend bool operator==(const Pixel&, const Pixel&) = default;
};
static_assert(sizeof(Pixel) == 3, "Pixel must be three packed bytes");

// Pixels the quantizer reads without owning them: a picture's own vector, or packed RGB rows
// of a caller, whose bytes are Pixels as they stand.
using PixelSpan = std::span<const Pixel>;

}  // namespace colorquant
