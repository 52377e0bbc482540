// The viewer's window as a user sees it: its title, its size and where each picture stands.
#pragma once

#include <cstdint>
#include <string_view>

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
