// One frame of the window, drawn with OpenGL from its state: each quarter's box (a view's pixels,
// or the picture's shown part with the views' marks over it, or words where it is missing), the
// captions under the boxes, then the note and the help over everything.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <string>
#include <utility>

#include "image/draw_pixels.h"
#include "viewer/caption_fitting.h"
#include "viewer/window.h"
#include "viewer/window_overlays.h"
#include "viewer/window_text.h"

namespace colorquant {

namespace {

// The same quarter's picture drawn the other way: nearest colors or error diffusion.
Kind otherDrawing(Kind kind) {
    switch (kind) {
        case kReduced: return kReducedDiffused;
        case kReducedDiffused: return kReduced;
        case kAdaptive: return kAdaptiveDiffused;
        case kAdaptiveDiffused: return kAdaptive;
        case kPlain:
        case kReddened:
        case kKinds: break;
    }
    return kind;
}

}  // namespace

void Window::drawFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Extent box = boxExtent();
    const WindowState state = this->state();
    const Version& shown = versions_.shown();
    const std::vector<std::string> zoom = zoomTexts(view_, pictureExtent(), box);
    for (const Quarter quarter : kQuarters) {
        const Box place = quarterBox(quarter, width_, height_);
        // A view that takes the box has it, shown or not.
        bool taken = false;
        for (const auto& view : views_) {
            if (!view->paintBox(quarter, box, state, boxPixels_)) continue;
            glWindowPos2i(place.left, place.bottom);
            drawPackedPixels(boxPixels_.width, boxPixels_.height, boxPixels_.pixels.data());
            const WindowFont labelFont = boxTextFont(height_);
            for (const BoxText& text : view->texts(quarter, box, state))
                drawText(labelFont, place.left + text.x, place.bottom + text.y + labelFont.descent, text.text,
                         text.color.red, text.color.green, text.color.blue);
            if (asked_.captions) {
                const std::string figures = view->figures(quarter, state);
                if (!figures.empty()) drawCaption(quarter, place, figures, zoom, width_, height_);
            }
            taken = true;
            break;
        }
        if (taken || !quarterShown(quarter)) continue;
        Kind kind = kindOf(quarter);
        // 'f' keeps the pictures of the other drawing until its own are made and fitted to the box.
        const auto ready = [&](Kind k) { return shown.slots[k].made() && shown.slots[k].scaled->preparedBox() == box; };
        if (!ready(kind) && ready(otherDrawing(kind))) kind = otherDrawing(kind);
        const Slot& slot = shown.slots[kind];
        if (slot.made()) {
            slot.scaled->copyShownPart(view_, box, boxPixels_);
            for (const auto& view : views_) view->paintOver(quarter, box, state, boxPixels_);
            glWindowPos2i(place.left, place.bottom);
            drawPackedPixels(boxPixels_.width, boxPixels_.height, boxPixels_.pixels.data());
            if (asked_.captions) {
                std::string figures = slot.figures;
                for (const auto& view : views_) {
                    std::string own = view->figures(quarter, state);
                    if (!own.empty()) {
                        figures = std::move(own);
                        break;
                    }
                }
                if (!figures.empty()) drawCaption(quarter, place, figures, zoom, width_, height_);
            }
            plainDrawn_ = plainDrawn_ || kind == kPlain;
        } else if (quarter == Quarter::plain && !versions_.failureText().empty()) {
            drawTextInBox(place, versions_.failureText(), height_);
        } else if (shown.id != 0 || (quarter == Quarter::plain && versions_.incoming().id != 0)) {
            drawTextInBox(place, pendingText(kind), height_);
        }
    }
    if (!note_.empty()) drawNote(note_, width_, height_);
    if (asked_.help) drawHelp(width_, height_);
}

void Window::frameShown() {
    if (timing()) {
        Version* const shown = versions_.versionOf(versions_.shown().id);
        if (plainDrawn_ && shown != nullptr && !shown->plainShownTimed) {
            glFinish();
            shown->plainShownTimed = true;
            recordTiming("plain-shown-after-decode", microsecondsSince(shown->decodedAt));
        }
        if (wheelAt_) {
            glFinish();
            recordTiming("wheel-frame", microsecondsSince(*wheelAt_));
        }
        if (resizedAt_) {
            glFinish();
            recordTiming("resize-frame", microsecondsSince(*resizedAt_));
        }
    }
    plainDrawn_ = false;
    wheelAt_.reset();
    resizedAt_.reset();
}

// What a quarter being made says, with how long it has taken once that is a second or more: none
// of the stages can tell how far along it is.
std::string Window::pendingText(Kind kind) const {
    const Version& shown = versions_.shown();
    const bool diffusing = kind == kReducedDiffused || kind == kAdaptiveDiffused;
    const TimingClock::time_point since =
        diffusing ? shown.diffusionStartedAt : shown.id != 0 ? shown.startedAt : versions_.incoming().startedAt;
    const int64_t seconds = microsecondsSince(since) / 1000000;
    std::string text = pendingWords(kind, versions_.pictureFile());
    if (seconds >= 1 && since != TimingClock::time_point{}) {
        text += ' ';
        text += std::to_string(seconds);
        text += " s";
    }
    return text;
}

}  // namespace colorquant
