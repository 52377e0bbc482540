// The keys and the mouse, as --help prints them and 'h' shows them over the pictures.
#pragma once

#include <array>
#include <string_view>

namespace colorquant {

// One row of the help: the keys or mouse action, and what they do. Both are views that own no
// text, so they must refer to strings that outlive them, as the literals below do.
struct KeyHelp {
    std::string_view keys;
    std::string_view effect;
};

// The size is written out: a row too many does not compile, but a row too few leaves an empty
// entry at the end, so change the number with the rows. The rows are text only; editing one does
// not change what a key does.
inline constexpr std::array<KeyHelp, 26> kKeyHelp{{
    {"d", "show the picture with each channel cut to four levels (upper right)"},
    {"r", "show the picture with a dominant green turned toward red (lower left)"},
    {"a", "show the picture in 64 colors chosen for it (lower right)"},
    {"f", "switch both 64-color pictures between nearest colors and error diffusion"},
    {"+ - =", "double or halve the colors of both palette quarters (2 to 256)"},
    {"m", "the grid's levels: each range's lowest value or its middle"},
    {"p", "show or hide the palettes; the pointer on a swatch lights its pixels"},
    {"e", "show each palette quarter's error as a heat map, or its picture"},
    {"g", "show the curve of PSNR against colors (lower right), or the picture"},
    {"v", "show the picture's colors in the RGB cube (lower right), or the picture"},
    {"k", "walk the lower right's palette algorithms"},
    {"o", "walk the ditherings of both palette quarters"},
    {"l", "a loupe of all four at the pointer: 4x, 8x, off"},
    {"F11", "full screen, and back"},
    {"c", "show or hide the figures under each picture"},
    {"i", "read the file again"},
    {"Space", "the next picture of the folder"},
    {"BackSpace", "the previous picture of the folder"},
    {"s", "save the pictures shown, at full size, as PNG files here"},
    {"0", "fit the pictures to their boxes"},
    {"1", "show 1:1 about the middle"},
    {"arrows", "move the view a tenth of the box"},
    {"h, ? or F1", "show or hide this help"},
    {"Escape", "quit"},
    {"wheel", "zoom all four about the pointer"},
    {"left drag", "move all four zoomed pictures"},
}};

// The \"--\" conventionally ends the options, so that a picture whose name starts with a dash can
// follow. The text has no newline of its own.
inline constexpr std::string_view kUsage = "usage: colorquant [toolkit options] [--] [picture]";

}  // namespace colorquant
