// Writing a picture as an uncompressed 24-bit BMP: for the sample picture, tests and benchmarks.
// The viewer itself writes nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/pixel.h"

namespace colorquant {

// The bytes of a 24-bit bottom-up BMP file with a 40-byte information header, from width *
// height pixels, bottom row first.
std::vector<uint8_t> encodeBmp24(int32_t width, int32_t height, std::span<const Pixel> pixels);

// Writes encodeBmp24(...) to the named file; false if it cannot be written.
bool writeBmp24(const char* fileName, int32_t width, int32_t height, std::span<const Pixel> pixels);

// The same for any picture record with width, height and pixels (such as Image).
template <typename Picture>
std::vector<uint8_t> encodeBmp24(const Picture& picture) {
    return encodeBmp24(picture.width, picture.height, picture.pixels);
}
template <typename Picture>
bool writeBmp24(const char* fileName, const Picture& picture) {
    return writeBmp24(fileName, picture.width, picture.height, picture.pixels);
}

}  // namespace colorquant
