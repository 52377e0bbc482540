/*
 * Sums squared channel differences over two pictures of equal size and divides by the number of
 * channel values.
 */
#include "viewer/picture_error.h"

#include <cstdint>
#include <stdexcept>

namespace colorquant {

double meanSquaredError(const Image& picture, const Image& reference) {
    // The pixel counts are compared as well as the sides, because the loop reads both vectors with
    // one index.
    if (picture.width != reference.width || picture.height != reference.height ||
        picture.pixels.size() != reference.pixels.size()) {
        throw std::invalid_argument("meanSquaredError: pictures of different sizes");
    }
    if (picture.pixels.empty()) return 0;
    // Exact in 64 bits: at most 3 * 255^2 a pixel for at most 2^28 pixels.
    uint64_t sum = 0;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const Pixel& a = picture.pixels[i];
        const Pixel& b = reference.pixels[i];
        const int red = a.red - b.red;
        const int green = a.green - b.green;
        const int blue = a.blue - b.blue;
        sum += static_cast<uint64_t>(red * red + green * green + blue * blue);
    }
    // Three channels a pixel: two pixels differing only by 6 in one red give 36 / 6 = 6.
    return static_cast<double>(sum) / (3.0 * static_cast<double>(picture.pixels.size()));
}

}  // namespace colorquant
