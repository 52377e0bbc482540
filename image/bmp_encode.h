// Writing a picture as an uncompressed 24-bit BMP: for the sample picture, tests and benchmarks.
// The viewer itself writes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"

// The bytes of a 24-bit bottom-up BMP file with a 40-byte information header.
std::vector<uint8_t> encodeBmp24(const Image& image);

// Writes encodeBmp24(image) to the named file; false if it cannot be written.
bool writeBmp24(const char* fileName, const Image& image);
