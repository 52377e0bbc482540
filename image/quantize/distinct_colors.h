// The distinct colors of a picture, found with one bit for each of the 2^24 colors.
#pragma once

#include <cstddef>
#include <vector>

#include "image/failure.h"
#include "image/pixel.h"

namespace colorquant {

// Every color that occurs, in ascending order of red, then green, then blue.
// Throws std::bad_alloc when memory runs out.
std::vector<Pixel> distinctColors(const std::vector<Pixel>& pixels);

// How many colors occur, without listing them; memory that runs out is a failure, count then
// as it was.
Failure countDistinctColors(const std::vector<Pixel>& pixels, size_t& count);

}  // namespace colorquant
