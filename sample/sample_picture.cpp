#include "sample/sample_picture.h"

#include <algorithm>
#include <cmath>

namespace colorquant {

namespace {

uint8_t channel(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

Pixel rgb(double red, double green, double blue) { return Pixel(channel(blue), channel(green), channel(red)); }

constexpr int32_t kRampTop = 30;
constexpr int32_t kMeadowTop = 110;

Pixel greyRamp(int32_t x) { return rgb(x * 255.0 / (kSampleWidth - 1), x * 255.0 / (kSampleWidth - 1), x * 255.0 / (kSampleWidth - 1)); }

Pixel meadow(int32_t x, int32_t y) {
    // Rolling stripes of yellow-green grass: green is clearly the strongest channel, and red is
    // strong enough that the reddened picture shows the meadow red rather than dark.
    const double wave = std::sin(x * 0.07 + std::sin(y * 0.15) * 2.0);
    const double depth = (y - kRampTop) / double(kMeadowTop - kRampTop);
    return rgb(60 + 70 * depth + 30 * wave, 170 + 60 * depth + 25 * wave, 20 + 20 * depth);
}

Pixel sky(int32_t x, int32_t y) {
    const double t = (y - kMeadowTop) / double(kSampleHeight - kMeadowTop);
    const double across = x / double(kSampleWidth - 1);
    return rgb(200 - 150 * t + 30 * across, 225 - 110 * t + 10 * across, 250 - 40 * t);
}

// A face: an ellipse of skin, lit from the upper left, on the sky.
bool face(int32_t x, int32_t y, Pixel& color) {
    const double cx = 270, cy = 185, rx = 55, ry = 70;
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    const double r2 = dx * dx + dy * dy;
    if (r2 > 1.0) return false;
    const double light = 0.75 + 0.25 * (-dx * 0.6 + dy * 0.8) + 0.1 * (1.0 - r2);
    color = rgb(235 * light, 180 * light, 150 * light);
    return true;
}

}  // namespace

Image paintSamplePicture() {
    Image picture;
    picture.width = kSampleWidth;
    picture.height = kSampleHeight;
    picture.pixels.resize(static_cast<size_t>(kSampleWidth) * kSampleHeight);
    for (int32_t y = 0; y < kSampleHeight; ++y) {
        for (int32_t x = 0; x < kSampleWidth; ++x) {
            Pixel color;
            if (y < kRampTop) {
                color = greyRamp(x);
            } else if (y < kMeadowTop) {
                color = meadow(x, y);
            } else if (!face(x, y, color)) {
                color = sky(x, y);
            }
            picture.setPixel(x, y, color);
        }
    }
    return picture;
}

}  // namespace colorquant
