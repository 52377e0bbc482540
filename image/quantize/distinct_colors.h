// The distinct colors of a picture, found with one bit for each of the 2^24 colors.
#pragma once

#include <cstddef>
#include <vector>

#include "image/pixel.h"

namespace colorquant {

// Every color that occurs, in ascending order of red, then green, then blue.
// Throws std::bad_alloc when memory runs out (as does the count).
std::vector<Pixel> distinctColors(const std::vector<Pixel>& pixels);

// How many colors occur, without listing them.
size_t countDistinctColors(const std::vector<Pixel>& pixels);

}  // namespace colorquant
