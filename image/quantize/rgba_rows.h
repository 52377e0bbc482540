// The rows of a caller's RGBA picture, top row first whatever their order in memory, and the
// premultiplied form of its pixels, in which partly transparent colors are compared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colorquant/quantize.h"

namespace colorquant {

class RgbaRows {
public:
    // picture is checked: four channels, a stride of at least four bytes a pixel.
    explicit RgbaRows(const ImageRows& picture)
        : first_(picture.rowOrder == RowOrder::topDown
                     ? picture.pixels
                     : picture.pixels + static_cast<size_t>(picture.height - 1) * picture.stride),
          step_(picture.rowOrder == RowOrder::topDown ? static_cast<ptrdiff_t>(picture.stride)
                                                      : -static_cast<ptrdiff_t>(picture.stride)),
          width_(picture.width), height_(picture.height) {}

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    size_t pixelCount() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }
    // Row y from the top: width * 4 bytes.
    const uint8_t* row(int32_t y) const { return first_ + step_ * y; }

private:
    const uint8_t* first_;
    ptrdiff_t step_;
    int32_t width_;
    int32_t height_;
};

// Red, green and blue times coverage, and alpha, each 0 to 255.
struct Premultiplied {
    float v[4];
};

inline Premultiplied premultiplied(const uint8_t* rgba) {
    const float a = rgba[3];
    return {{rgba[0] * a / 255.f, rgba[1] * a / 255.f, rgba[2] * a / 255.f, a}};
}

inline Premultiplied premultiplied(const Rgba& entry) {
    const uint8_t bytes[4] = {entry.r, entry.g, entry.b, entry.a};
    return premultiplied(bytes);
}

inline float premultipliedDistance(const Premultiplied& p, const Premultiplied& q) {
    float sum = 0;
    for (int c = 0; c < 4; ++c) sum += (p.v[c] - q.v[c]) * (p.v[c] - q.v[c]);
    return sum;
}

}  // namespace colorquant
