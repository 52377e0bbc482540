// The rows of an RGBA picture, top row first whatever their order in memory, and the form of
// its pixels in which partly transparent colors are compared: what they show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/quantize/rgba_entry.h"

namespace colorquant {

class RgbaRows {
public:
    // The top row at top, width * 4 bytes, each next row step bytes on (negative where rows go
    // bottom up in memory); rows checked by the caller to lie where they say.
    RgbaRows(const uint8_t* top, ptrdiff_t step, int32_t width, int32_t height)
        : first_(top), step_(step), width_(width), height_(height) {}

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

// What a pixel shows, in four numbers that go through each step together: its color as seen
// over mid grey (the premultiplied color plus half of the background it lets through), each 0
// to 255, and its alpha times sqrt(3) / 2. The squared distance between two pixels so held is
// half the sum of the squared differences of the two composited over black and over white, so
// that an entry chosen near a pixel here is near it over either: in plain premultiplied
// space an error of alpha, which shows in all three channels over white and in none over black,
// would count as one channel's.
using Float4 = float __attribute__((vector_size(16)));
struct Seen {
    Float4 v;
};

inline constexpr float kAlphaScale = 0.8660254f;  // sqrt(3) / 2
inline constexpr float kMidGrey = 127.5f;

// The alpha of a pixel so held, 0 to 255.
inline float alphaOf(const Seen& s) { return s.v[3] / kAlphaScale; }

// The pixel seen with the given premultiplied color (each 0 to alpha) and alpha (0 to 255).
inline Seen seenOfPremultiplied(Float4 premultiplied, float alpha) {
    const float through = (255.f - alpha) / 2;
    return {Float4{premultiplied[0] + through, premultiplied[1] + through, premultiplied[2] + through, alpha * kAlphaScale}};
}

inline Seen seen(const uint8_t* rgba) {
    const float a = rgba[3];
    const float coverage = a / 255.f;
    return seenOfPremultiplied(Float4{rgba[0] * coverage, rgba[1] * coverage, rgba[2] * coverage, 0}, a);
}

inline Seen seen(const RgbaEntry& entry) {
    const uint8_t bytes[4] = {entry.r, entry.g, entry.b, entry.a};
    return seen(bytes);
}

inline float seenDistance(const Seen& p, const Seen& q) {
    const Float4 d = p.v - q.v;
    const Float4 squares = d * d;
    return (squares[0] + squares[1]) + (squares[2] + squares[3]);
}

}  // namespace colorquant
