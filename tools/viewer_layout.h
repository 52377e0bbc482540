// The viewer's window as a user sees it: its title, its size and where each picture stands.
#pragma once

#include <cstdint>
#include <string_view>

namespace colorquant {

inline constexpr std::string_view kWindowTitle =
    "Color Quantization.  press 'd' for decresed resolution, 'r' to change to red";
inline constexpr int32_t kWindowWidth = 800;
inline constexpr int32_t kWindowHeight = 600;

// A picture's lower-left corner, in window pixels from the window's lower-left corner.
struct Corner {
    int32_t x;
    int32_t y;
};
inline constexpr Corner kPlainCorner{40, 330};
inline constexpr Corner kReducedCorner{440, 330};
inline constexpr Corner kReddenedCorner{40, 30};
inline constexpr Corner kAdaptiveCorner{440, 30};

// Each picture has a box whose lower-left corner is its corner above; nothing of the picture is
// drawn outside it.
inline constexpr int32_t kBoxWidth = 360;
inline constexpr int32_t kBoxHeight = 270;

// The same layout in a window of any size: corners at 5% (left and bottom quarters) or 55%
// (right and top) of the window's sides, boxes of 45% of them, each rounded down.
struct BoxPlace {
    int32_t left;
    int32_t bottom;
    int32_t width;
    int32_t height;
};
inline BoxPlace boxPlace(Corner corner800x600, int32_t windowWidth, int32_t windowHeight) {
    const auto share = [](int32_t side, int32_t percent) {
        return static_cast<int32_t>(static_cast<int64_t>(side) * percent / 100);
    };
    const bool right = corner800x600.x > kWindowWidth / 2;
    const bool top = corner800x600.y > kWindowHeight / 2;
    return BoxPlace{share(windowWidth, right ? 55 : 5), share(windowHeight, top ? 55 : 5), share(windowWidth, 45),
                    share(windowHeight, 45)};
}

}  // namespace colorquant
