// How large the window's text is: one rule for every text (captions, notes, help, the curve's
// words and numbers, the cube's letters), from the window's height, so that all of it grows
// together when the window does, full screen on a projector above all.
//
// The rule: capital letters and figures a 54th of the window's height, 20 pixels at 1080, 11 at
// 600. On a projector filling a screen 2.5 m high with 1080 rows (a room 10 m deep, whose last
// row then sits at four image heights, the distance for reading figures on a screen), a row is
// 2.3 mm and 20 rows 46 mm, which subtend 16 minutes of arc at 10 m: the least character height
// held readable for reading (preferred 20 to 22). A screen 1.7 m high (the six image heights of
// general viewing) gives 10.6 minutes at 10 m and 16 at 6.6 m.
#pragma once

#include <algorithm>
#include <cstdint>

namespace colorquant {

// Below this, GLUT's smallest bitmap font: no smaller text is drawn.
inline constexpr int32_t kLeastCapHeight = 9;

inline int32_t capHeightFor(int32_t windowHeight) { return std::max(kLeastCapHeight, windowHeight / 54); }

// What a line needs beyond its capitals: a third of them below the baseline (the stroke font's
// descenders, and a little more than the bitmap fonts'), so that the line of capital height c
// is about 4c/3 high and two lines 8c/3 with no gap between them.
inline int32_t lineHeightOf(int32_t cap) { return cap + (cap + 2) / 3; }

// Above the first line's capitals, room for what rises past them (ascenders, a stroke's width);
// below the last line's descenders, a pixel.
inline int32_t headroomOf(int32_t cap) { return cap / 6 + 2; }
inline int32_t linesHeight(int32_t cap, int32_t lines) { return lines * lineHeightOf(cap) + headroomOf(cap) + 1; }

// The largest capital height of at most cap at which lines lines fit in room pixels.
inline int32_t capHeightFitting(int32_t cap, int32_t lines, int32_t room) {
    while (cap > 0 && linesHeight(cap, lines) > room) --cap;
    return cap;
}

// The words a view puts over its box (the curve's, the cube's letters) are in a font of one
// width a character, for the view to place them by these sizes: GLUT's 8 x 13 where the rule
// asks for its capitals of 9, the mono stroke font above, each character 1.0476 capitals wide.
inline int32_t boxLetterWidth(int32_t windowHeight) {
    const int32_t cap = capHeightFor(windowHeight);
    return cap <= kLeastCapHeight ? 8 : (cap * 10476 + 9999) / 10000;
}
inline int32_t boxLineHeight(int32_t windowHeight) {
    const int32_t cap = capHeightFor(windowHeight);
    return cap <= kLeastCapHeight ? 13 : lineHeightOf(cap);
}

}  // namespace colorquant
