// Where the four pictures stand in a window of any size: each has a box in its own quarter,
// 5% of the window's width and height in from the quarter's lower-left corner and 45% of them
// in size, so that an 800 x 600 window puts them at (40, 330), (440, 330), (40, 30) and
// (440, 30) in boxes of 360 x 270, and any size of window keeps them apart.
#pragma once

#include <array>
#include <cstdint>

namespace colorquant {

// Window pixels, counted from the window's lower-left corner as OpenGL does.
struct Box {
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool contains(int32_t x, int32_t y) const {
        return x >= left && x - left < width && y >= bottom && y - bottom < height;
    }
};

// In drawing order: the plain picture upper left, the reduced one to its right, the reddened
// one below it, the adaptive one lower right.
enum class Quarter : uint8_t { plain, reduced, reddened, adaptive };
inline constexpr std::array<Quarter, 4> kQuarters{Quarter::plain, Quarter::reduced, Quarter::reddened,
                                                  Quarter::adaptive};

inline Box quarterBox(Quarter quarter, int32_t windowWidth, int32_t windowHeight) {
    const bool right = quarter == Quarter::reduced || quarter == Quarter::adaptive;
    const bool top = quarter == Quarter::plain || quarter == Quarter::reduced;
    // In 64 bits: a window side times 55 does not fit in 32 for the largest sizes X allows.
    const auto percent = [](int32_t side, int64_t share) { return static_cast<int32_t>(int64_t{side} * share / 100); };
    return Box{percent(windowWidth, right ? 55 : 5), percent(windowHeight, top ? 55 : 5), percent(windowWidth, 45),
               percent(windowHeight, 45)};
}

// The quarter of the window that holds the window pixel (x, y).
inline Quarter quarterAt(int32_t x, int32_t y, int32_t windowWidth, int32_t windowHeight) {
    const bool right = int64_t{x} * 2 >= windowWidth;
    const bool top = int64_t{y} * 2 >= windowHeight;
    if (top) return right ? Quarter::reduced : Quarter::plain;
    return right ? Quarter::adaptive : Quarter::reddened;
}

}  // namespace colorquant
