// Text in the window: GLUT's bitmap fonts up to 18 pixels, its stroke font scaled above that
// and wherever a bitmap font would not fit, so that a line can take the size the window gives.
// Positions are window pixels from the lower-left corner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace colorquant {

struct WindowFont {
    void* glutFont = nullptr;
    bool stroke = false;
    int32_t height = 0;   // from the lowest descender to the highest ascender, in pixels
    int32_t descent = 0;  // below the baseline
    float scale = 1.0f;   // stroke units to pixels
};

// The largest font of at most height pixels: a bitmap font where one is that size or smaller,
// the stroke font scaled to height otherwise; height 0 where below 7 pixels nothing can be read.
WindowFont fontOfAtMost(int32_t height);

// The font whose capitals and figures are cap pixels high (text_size.h's rule): a bitmap font
// where one has capitals of cap to cap + cap / 4, the stroke font scaled otherwise; height 0
// below kLeastCapHeight. Lines of it stand lineHeightOf(cap) apart.
WindowFont fontOfCapHeight(int32_t cap);
// The same in a font whose every character is as wide (for words placed by a count of
// characters: the curve's and the cube's), each cap * 1.05 wide.
WindowFont monoFontOfCapHeight(int32_t cap);
// The capital height of a font fontOfCapHeight gives.
int32_t capHeightOf(const WindowFont& font);

int64_t textWidth(const WindowFont& font, const std::string& utf8);
// Draws black text (or color) with its baseline at y.
void drawText(const WindowFont& font, int32_t x, int32_t baseline, const std::string& utf8, uint8_t red = 0,
              uint8_t green = 0, uint8_t blue = 0);

// The caption under a box in the room pixels between the box's bottom and what lies below it:
// one line in the rule's size (capHeightFor(windowHeight)) where one holds every figure, else
// two (fitCaption), as large as two lines fit the room, centred in it.
void drawCaptionUnder(int32_t left, int32_t bottom, int32_t width, int32_t room, int32_t windowHeight,
                      const std::vector<std::string>& lines, size_t complete);

// The font of the words a view puts over its box (the curve's, the cube's letters), by the
// rule, in a font of one width a character (text_size.h's boxLetterWidth).
WindowFont boxTextFont(int32_t windowHeight);

// A filled rectangle, for the panels text stands on.
void fillRectangle(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t red, uint8_t green,
                   uint8_t blue);

}  // namespace colorquant
