/*
 * Places words and panels in window pixels counted from the lower-left corner. The drawing
 * functions pick a font from the window's height, wrap text by its measured width in that font,
 * and step a baseline down from the top line. Panels are filled before their text, because each
 * fill overwrites what is already there. Captions take another path: the free margin is worked out
 * here and the fitting is left to drawCaptionUnder. Window::drawFrame draws the boxes first, then
 * the note, then the help, so the help covers both.
 */
#include "viewer/window_overlays.h"

#include <algorithm>
#include <utility>

#include "terminal/printable_text.h"
#include "viewer/caption_fitting.h"
#include "viewer/key_help.h"
#include "viewer/text_size.h"
#include "viewer/window_text.h"

namespace colorquant {

namespace {

// The rule's font for the window (text_size.h).
WindowFont ruleFont(int32_t windowHeight) { return fontOfCapHeight(capHeightFor(windowHeight)); }

// The margin under a box: down to the box below, or to the window's edge.
int32_t roomUnder(Quarter quarter, const Box& box, int32_t windowWidth, int32_t windowHeight) {
    // An upper box has the other box of its own column below it: plain stands over reddened,
    // reduced over adaptive.
    if (quarter == Quarter::plain || quarter == Quarter::reduced) {
        const Box below = quarterBox(quarter == Quarter::plain ? Quarter::reddened : Quarter::adaptive, windowWidth,
                                     windowHeight);
        // In an 800 x 600 window this is 330 - (30 + 270) = 30 pixels, the gap between the two
        // boxes.
        return box.bottom - (below.bottom + below.height);
    }
    return box.bottom;
}

}  // namespace

void drawCaption(Quarter quarter, const Box& box, const std::string& figures, const std::vector<std::string>& zoom,
                 int32_t windowWidth, int32_t windowHeight) {
    const int32_t room = roomUnder(quarter, box, windowWidth, windowHeight);
    drawCaptionUnder(box.left, box.bottom, box.width, room, windowHeight, captionLines(figures, zoom), zoom.size());
}

void drawTextInBox(const Box& box, const std::string& text, int32_t windowHeight) {
    WindowFont font = ruleFont(windowHeight);
    if (font.height > box.height) font = fontOfAtMost(box.height);
    if (font.height == 0) return;
    const TextWidth measure = [&font](const std::string& line) { return textWidth(font, line); };
    const int32_t pad = std::max(2, font.height / 3);
    const std::vector<std::string> lines = wrapText(text, box.width - 2 * pad, measure);
    // The first line's top sits pad below the box's top, and the baseline lies the font's ascent
    // below that. With height 18 and descent 4, pad is 6 and the baseline is 6 + 14 = 20 pixels
    // under the top.
    int32_t baseline = box.bottom + box.height - pad - (font.height - font.descent);
    for (const std::string& line : lines) {
        // A line whose descenders would cross the box's bottom is left out, with those after it,
        // so long text never runs into the caption.
        if (baseline - font.descent < box.bottom) break;
        drawText(font, box.left + pad, baseline, line);
        baseline -= font.height + font.height / 4;
    }
}

void drawNote(const std::string& note, int32_t windowWidth, int32_t windowHeight) {
    const WindowFont font = ruleFont(windowHeight);
    // fontOfCapHeight gives height 0 for capitals under kLeastCapHeight; no panel is drawn then.
    if (font.height == 0 || note.empty()) return;
    const TextWidth measure = [&font](const std::string& line) { return textWidth(font, line); };
    const int32_t pad = std::max(2, font.height / 4);
    const int32_t width = windowWidth;
    const std::vector<std::string> lines = wrapText(note, width - 4 * pad, measure);
    const int32_t lineStep = font.height + font.height / 4;
    // The gap after the last line is taken off again. Two lines at font height 18 give 2 * 22 - 4
    // + 2 * 4 = 48 pixels.
    const int32_t height = static_cast<int32_t>(lines.size()) * lineStep - font.height / 4 + 2 * pad;
    // One pixel taller than the fill that follows, so a black line remains along the panel's top
    // edge.
    fillRectangle(0, 0, width, height + 1, 0, 0, 0);
    fillRectangle(0, 0, width, height, 255, 250, 205);
    int32_t baseline = height - pad - (font.height - font.descent);
    for (const std::string& line : lines) {
        drawText(font, 2 * pad, baseline, line);
        baseline -= lineStep;
    }
}

void drawHelp(int32_t windowWidth, int32_t windowHeight) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const KeyHelp& help : kKeyHelp) rows.emplace_back(std::string(help.keys), std::string(help.effect));
    // The rule's size where every line fits nine tenths of the window, else the largest below it.
    for (int32_t cap = capHeightFor(windowHeight); cap >= kLeastCapHeight; --cap) {
        const WindowFont font = fontOfCapHeight(cap);
        if (font.height == 0) break;
        int64_t keyWidth = 0, effectWidth = 0;
        for (const auto& [keys, effect] : rows) {
            // The widest entry of each column sets its width, so all effects start at the same x.
            keyWidth = std::max(keyWidth, textWidth(font, keys));
            effectWidth = std::max(effectWidth, textWidth(font, effect));
        }
        const int32_t pad = font.height;
        // Three pads: left of the keys, between the columns, and right of the effects.
        const int64_t width = keyWidth + effectWidth + 3 * pad;
        const int32_t lineStep = font.height + font.height / 4;
        const int32_t height = static_cast<int32_t>(rows.size()) * lineStep + 2 * pad;
        // Too wide or too high: try capitals one pixel smaller. An 800 x 600 window allows 720 x
        // 600.
        if (width > windowWidth * 9 / 10 || height > windowHeight) continue;
        const auto left = static_cast<int32_t>((windowWidth - width) / 2);
        const int32_t bottom = (windowHeight - height) / 2;
        // Reaches two pixels past the white fill on every side, which leaves a black frame.
        fillRectangle(left - 2, bottom - 2, static_cast<int32_t>(width) + 4, height + 4, 0, 0, 0);
        fillRectangle(left, bottom, static_cast<int32_t>(width), height, 255, 255, 255);
        int32_t baseline = bottom + height - pad - (font.height - font.descent);
        for (const auto& [keys, effect] : rows) {
            drawText(font, left + pad, baseline, keys, 0, 0, 160);
            drawText(font, left + 2 * pad + static_cast<int32_t>(keyWidth), baseline, effect);
            baseline -= lineStep;
        }
        // Sizes are tried from the largest down, so the first that fits ends the search; the short
        // list below is reached only when none did.
        return;
    }
    // Too small a window for a readable line a key: the keys alone, wrapped.
    const WindowFont font = fontOfAtMost(std::max(7, std::min(13, windowHeight / 12)));
    if (font.height == 0) return;
    const TextWidth measure = [&font](const std::string& line) { return textWidth(font, line); };
    const int32_t pad = std::max(2, font.height / 3);
    const std::vector<std::string> lines = wrapText(
        "keys: d r a f + - m p e g v k o l c i s 0 1 h ? F11 Space BackSpace arrows Escape; the wheel zooms, a drag pans. A "
        "larger window "
        "says what each does.",
        windowWidth - 4 * pad, measure);
    const int32_t lineStep = font.height + font.height / 4;
    // When capped, the panel starts at the window's bottom edge and its top meets the window's
    // top, so the first lines stay in view.
    const int32_t height = std::min(windowHeight, static_cast<int32_t>(lines.size()) * lineStep + 2 * pad);
    const int32_t bottom = (windowHeight - height) / 2;
    fillRectangle(pad - 1, bottom - 1, windowWidth - 2 * pad + 2, height + 2, 0, 0, 0);
    fillRectangle(pad, bottom, windowWidth - 2 * pad, height, 255, 255, 255);
    int32_t baseline = bottom + height - pad - (font.height - font.descent);
    for (const std::string& line : lines) {
        drawText(font, 2 * pad, baseline, line);
        baseline -= lineStep;
    }
}

std::string pendingWords(Kind kind, const std::string& pictureFile) {
    switch (kind) {
        // Only this case uses pictureFile, and the name passes through printableText before it is
        // put on screen.
        case kPlain: return "reading " + printableText(pictureFile) + "...";
        case kReduced: return "cutting each channel to four levels...";
        case kReddened: return "turning green toward red...";
        case kAdaptive: return "choosing 64 colors for the picture...";
        case kReducedDiffused:
        case kAdaptiveDiffused: return "drawing by error diffusion...";
        case kKinds: break;
    }
    return "";
}

}  // namespace colorquant
