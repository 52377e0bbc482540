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

// Red, green and blue times coverage, and alpha, each 0 to 255; the four go through each step
// together.
using Float4 = float __attribute__((vector_size(16)));
struct Premultiplied {
    Float4 v;
};

inline Premultiplied premultiplied(const uint8_t* rgba) {
    const float a = rgba[3];
    const float coverage = a / 255.f;
    return {Float4{rgba[0] * coverage, rgba[1] * coverage, rgba[2] * coverage, a}};
}

inline Premultiplied premultiplied(const Rgba& entry) {
    const uint8_t bytes[4] = {entry.r, entry.g, entry.b, entry.a};
    return premultiplied(bytes);
}

inline float premultipliedDistance(const Premultiplied& p, const Premultiplied& q) {
    const Float4 d = p.v - q.v;
    const Float4 squares = d * d;
    return (squares[0] + squares[1]) + (squares[2] + squares[3]);
}

}  // namespace colorquant
