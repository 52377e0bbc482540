/*
 * Draws by writing pixels directly: rectangles as clipped row fills, lines as one rounded point
 * per step along the longer axis, which leaves no gaps.
 */
#include "viewer/raster_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace colorquant {

void fillRect(Image& picture, int32_t left, int32_t bottom, int32_t width, int32_t height, Pixel color) {
    // A left of -3 with width 10 fills columns 0 to 6 of a picture at least that wide.
    const int32_t x0 = std::max(left, 0), x1 = std::min(left + width, picture.width);
    const int32_t y0 = std::max(bottom, 0), y1 = std::min(bottom + height, picture.height);
    for (int32_t y = y0; y < y1; ++y)
        std::fill_n(picture.pixels.begin() + static_cast<ptrdiff_t>(y) * picture.width + x0, std::max(0, x1 - x0), color);
}

void drawLine(Image& picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Pixel color, int thickness, bool dashed) {
    const int32_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    for (int32_t i = 0; i <= steps; ++i) {
        // Points 0 to 4 are drawn, 5 to 9 skipped, and so on.
        if (dashed && i / 5 % 2 == 1) continue;
        // A line of a single point has 0 steps and must not divide by them.
        const double t = steps == 0 ? 0 : static_cast<double>(i) / steps;
        const auto x = static_cast<int32_t>(std::lround(x0 + t * (x1 - x0)));
        const auto y = static_cast<int32_t>(std::lround(y0 + t * (y1 - y0)));
        picture.setPixel(x, y, color);
        if (thickness > 1) picture.setPixel(steep ? x + 1 : x, steep ? y : y + 1, color);
    }
}

}  // namespace colorquant
