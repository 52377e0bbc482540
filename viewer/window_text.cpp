#include "viewer/window_text.h"

#include "viewer/caption_fitting.h"
#include "viewer/text_size.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace colorquant {

namespace {

// The stroke font's units: 119.05 above the baseline, 33.33 below.
constexpr float kStrokeAscent = 119.05f;
constexpr float kStrokeHeight = 152.38f;

// A capital of the stroke fonts spans 0 to 100 of their units.
constexpr float kStrokeCap = 100.0f;

struct BitmapFont {
    void* font;
    int32_t height;
    int32_t descent;
    int32_t cap;  // the height of a capital or a figure
};
// Largest first.
const BitmapFont kBitmapFonts[] = {{GLUT_BITMAP_HELVETICA_18, 18, 4, 13},
                                   {GLUT_BITMAP_9_BY_15, 15, 4, 10},
                                   {GLUT_BITMAP_8_BY_13, 13, 4, 9}};

// GLUT's bitmap fonts hold Latin-1; UTF-8 is turned into it, what it lacks into '?'.
std::string latin1(const std::string& utf8) {
    std::string out;
    // The lead bytes C2 and C3 cover U+0080 to U+00FF: × is C3 97, giving C0 | 17 = D7. A longer
    // sequence becomes a single '?', its continuation bytes skipped; a stray continuation byte is
    // dropped.
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            ++i;
        } else if ((c & 0xC0) == 0xC0) {
            out += '?';
            while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

// The stroke font has ASCII only: × becomes x.
std::string ascii(const std::string& utf8) {
    std::string out;
    for (const char c : latin1(utf8)) out += static_cast<unsigned char>(c) == 0xD7 ? 'x' : (static_cast<unsigned char>(c) < 0x80 ? c : '?');
    return out;
}

// The pointer lives only as long as the string; a temporary passed here lasts until the end of the
// full expression, so past the GLUT call.
const unsigned char* bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.c_str()); }

}  // namespace

// Height 16 gets the 15-pixel bitmap font, 10 falls through to the strokes, and 6 yields a null
// glutFont, which textWidth and drawText take as nothing to show. At 24 the stroke scale is 24 /
// 152.38 = 0.157 and the descent 5.
WindowFont fontOfAtMost(int32_t height) {
    if (height > 18) {
        return WindowFont{GLUT_STROKE_MONO_ROMAN, true, height,
                          static_cast<int32_t>(std::lround(static_cast<float>(height) * (1 - kStrokeAscent / kStrokeHeight))),
                          static_cast<float>(height) / kStrokeHeight};
    }
    for (const BitmapFont& font : kBitmapFonts)
        if (font.height <= height) return WindowFont{font.font, false, font.height, font.descent, 1.0f};
    if (height < 7) return WindowFont{};
    return WindowFont{GLUT_STROKE_MONO_ROMAN, true, height,
                      static_cast<int32_t>(std::lround(static_cast<float>(height) * (1 - kStrokeAscent / kStrokeHeight))),
                      static_cast<float>(height) / kStrokeHeight};
}

WindowFont fontOfCapHeight(int32_t cap) {
    if (cap < kLeastCapHeight) return WindowFont{};
    // The bitmap fonts are sharper than strokes at their sizes: one of them where its capitals
    // are no more than a quarter larger than asked.
    for (auto it = std::rbegin(kBitmapFonts); it != std::rend(kBitmapFonts); ++it)
        if (it->cap >= cap && it->cap <= cap + cap / 4) return WindowFont{it->font, false, it->height, it->descent, 1.0f};
    const float scale = static_cast<float>(cap) / kStrokeCap;
    return WindowFont{GLUT_STROKE_ROMAN, true, static_cast<int32_t>(std::lround(kStrokeHeight * scale)),
                      static_cast<int32_t>(std::lround((kStrokeHeight - kStrokeAscent) * scale)), scale};
}

WindowFont monoFontOfCapHeight(int32_t cap) {
    if (cap < kLeastCapHeight) return WindowFont{};
    const float scale = static_cast<float>(cap) / kStrokeCap;
    return WindowFont{GLUT_STROKE_MONO_ROMAN, true, static_cast<int32_t>(std::lround(kStrokeHeight * scale)),
                      static_cast<int32_t>(std::lround((kStrokeHeight - kStrokeAscent) * scale)), scale};
}

int32_t capHeightOf(const WindowFont& font) {
    if (font.glutFont == nullptr) return 0;
    if (font.stroke) return static_cast<int32_t>(std::lround(kStrokeCap * font.scale));
    for (const BitmapFont& bitmap : kBitmapFonts)
        if (bitmap.font == font.glutFont) return bitmap.cap;
    return font.height - font.descent;
}

int64_t textWidth(const WindowFont& font, const std::string& utf8) {
    if (font.glutFont == nullptr) return 0;
    if (font.stroke)
        return static_cast<int64_t>(std::ceil(static_cast<float>(glutStrokeLength(font.glutFont, bytes(ascii(utf8)))) * font.scale));
    return glutBitmapLength(font.glutFont, bytes(latin1(utf8)));
}

void drawText(const WindowFont& font, int32_t x, int32_t baseline, const std::string& utf8, uint8_t red,
              uint8_t green, uint8_t blue) {
    if (font.glutFont == nullptr || utf8.empty()) return;
    // Set before glWindowPos2i, because bitmaps take the color that was current when the raster
    // position was set.
    glColor3ub(red, green, blue);
    if (!font.stroke) {
        glWindowPos2i(x, baseline);
        glutBitmapString(font.glutFont, bytes(latin1(utf8)));
        return;
    }
    // Window pixels for the strokes, then the window's own coordinates back as they were.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, viewport[2], 0, viewport[3], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Translated before scaling, so that x and baseline stay in pixels and only the glyphs shrink.
    glTranslatef(static_cast<float>(x), static_cast<float>(baseline), 0);
    glScalef(font.scale, font.scale, 1);
    glLineWidth(std::max(1.0f, static_cast<float>(font.height) / 11.0f));
    glutStrokeString(font.glutFont, bytes(ascii(utf8)));
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void drawCaptionUnder(int32_t left, int32_t bottom, int32_t width, int32_t room, int32_t windowHeight,
                      const std::vector<std::string>& lines, size_t complete) {
    const int32_t rule = capHeightFor(windowHeight);
    WindowFont one = fontOfCapHeight(capHeightFitting(rule, 1, room));
    const WindowFont two = fontOfCapHeight(capHeightFitting(rule, 2, room));
    // A window too small for the rule's least size: one line as tall as the room allows.
    if (one.glutFont == nullptr) one = fontOfAtMost(room - 2);
    if (one.glutFont == nullptr) return;
    const TextWidth oneWidth = [&one](const std::string& text) { return textWidth(one, text); };
    const TextWidth twoWidth = [&two](const std::string& text) { return textWidth(two, text); };
    // A little short of the box, so that the right-hand captions keep off the window's edge.
    const int64_t room1 = width - std::max(4, capHeightOf(one) / 2);
    const std::vector<std::string> fitted =
        fitCaption(lines, complete, room1, oneWidth, two.glutFont != nullptr ? twoWidth : TextWidth{});
    if (fitted.empty()) return;
    const WindowFont& font = fitted.size() == 1 ? one : two;
    const int32_t cap = capHeightOf(font);
    const int32_t step = lineHeightOf(cap);
    const int32_t used = linesHeight(cap, static_cast<int32_t>(fitted.size()));
    int32_t baseline = bottom - std::max(0, (room - used) / 2) - headroomOf(cap) - cap;
    for (const std::string& line : fitted) {
        drawText(font, left, baseline, line);
        baseline -= step;
    }
}

WindowFont boxTextFont(int32_t windowHeight) {
    const int32_t cap = capHeightFor(windowHeight);
    // GLUT's 8 x 13 where the rule asks for its capitals, the strokes above.
    if (cap <= kLeastCapHeight) return WindowFont{GLUT_BITMAP_8_BY_13, false, 13, 4, 1.0f};
    return monoFontOfCapHeight(cap);
}

void fillRectangle(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t red, uint8_t green,
                   uint8_t blue) {
    // glScissor rejects a negative size and keeps its old box, which the clear would then fill.
    if (width <= 0 || height <= 0) return;
    // Scissored clear: exact pixels whatever the coordinate system.
    glEnable(GL_SCISSOR_TEST);
    glScissor(left, bottom, width, height);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f, static_cast<float>(blue) / 255.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear color is shared state, so the caller's is put back for later clears.
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace colorquant
