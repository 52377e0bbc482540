// The window's program-wide state as small structs: what the user asked to see (keys change
// it), the pictures of one version of the file as far as they are made (steps from the work
// threads fill them), and the views that other parts of the program add to the quarters
// (Window::addView).
// Drawing only reads all of it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "viewer/callback_timing.h"
#include "viewer/indexed_picture.h"
#include "viewer/picture_pipeline.h"
#include "viewer/picture_saving.h"
#include "viewer/picture_view.h"
#include "viewer/scaled_picture.h"
#include "viewer/window_layout.h"

namespace colorquant {

struct Slot {
    // The plain picture in RGB, the 64-color ones as palette indices (a third of the bytes), the
    // reddened one as a rule over the plain one; all null until made.
    std::shared_ptr<const Image> picture;
    std::shared_ptr<const IndexedPicture> indexed;
    std::shared_ptr<const RuledPicture> ruled;
    std::shared_ptr<const ScaledPicture> scaled;  // for the box of preparedBox(), or a stand-in
    std::string figures;                           // "" until worked out
    Extent asked{};                                // the box a fitted copy was last asked for

    bool made() const { return picture || indexed || ruled; }
    const void* identity() const {
        if (picture) return picture.get();
        if (indexed) return indexed.get();
        return ruled.get();
    }
};

struct Version {
    uint64_t id = 0;  // 0: none
    std::string file;
    std::array<Slot, kKinds> slots;
    std::shared_ptr<const std::vector<Pixel>> palette;  // the adaptive one
    bool nearestDone = false;                            // the four pictures and their figures
    bool diffusing = false;                              // a diffusion job for it is under way
    TimingClock::time_point startedAt{};           // when its load was asked for
    TimingClock::time_point diffusionStartedAt{};
    TimingClock::time_point decodedAt{};
    bool plainShownTimed = false;

    bool diffusedDone() const { return slots[kReducedDiffused].made() && slots[kAdaptiveDiffused].made(); }
};

// What the keys have asked to see.
struct Asked {
    bool reduced = false;
    bool reddened = false;
    bool adaptive = false;
    bool captions = false;
    bool diffused = false;  // the two 64-color quarters by error diffusion
    bool help = false;
};

// What a view is shown: the window's state as drawing reads it.
struct WindowState {
    const Version& shown;
    const Asked& asked;
    const PictureView& view;
    int32_t windowWidth;
    int32_t windowHeight;
};

// Words a view puts over a box: the text's lower-left corner at (x, y) from the box's
// lower-left corner, in the window's font for them, whose sizes text_size.h gives
// (boxLetterWidth, boxLineHeight: 8 x 13 in a window 600 high).
struct BoxText {
    std::string text;
    int32_t x = 0;
    int32_t y = 0;
    Pixel color;
};

// A view of the pictures that takes a quarter's box in place of its picture (the lower-right
// quarter's palette views) or draws over a quarter's pixels. Views draw into pixels, which the
// window hands to OpenGL; their own work belongs on a work thread, as the pictures' does. The
// window asks them in the order they were added; the first that takes a box or a key has it.
class QuarterView {
public:
    virtual ~QuarterView() = default;
    // The box's pixels in place of the quarter's picture (out at most the box's size, standing
    // on its lower-left corner); false to leave the picture there.
    virtual bool paintBox(Quarter, Extent, const WindowState&, Image&) { return false; }
    // Over what the box shows, changed in place.
    virtual void paintOver(Quarter, Extent, const WindowState&, Image&) {}
    // The caption's figures in place of the picture's; empty to keep them.
    virtual std::string figures(Quarter, const WindowState&) { return ""; }
    // A key the window does not use itself; true if the view took it.
    virtual bool key(unsigned char) { return false; }
    // The pointer at (x, y) of a quarter's box, from its lower-left corner; true to redraw.
    virtual bool pointer(Quarter, int64_t, int64_t, const WindowState&) { return false; }
    // A new version is shown, or more of its pictures are made.
    virtual void picturesChanged(const WindowState&) {}
    // Words over the box the view painted (paintBox), drawn after its pixels.
    virtual std::vector<BoxText> texts(Quarter, Extent, const WindowState&) { return {}; }
    // A drag that started in the quarter's box, (dx, dy) window pixels with y upward, or wheel
    // steps over it (up positive); true if the view took it, which leaves the shared view.
    virtual bool drag(Quarter, int32_t, int32_t) { return false; }
    virtual bool wheel(Quarter, int) { return false; }
    // What 's' saves of the quarter in place of its picture, where the view shows another;
    // false to save the window's.
    virtual bool saved(Quarter, const WindowState&, SavedPicture&) { return false; }
    // On GLUT's thread, from the window's one poll: runs what the view's work finished (its own
    // BackgroundWork's steps); the number taken, more than 0 to redraw.
    virtual size_t takeFinished() { return 0; }
    // Work under way or steps not yet taken: the window keeps polling.
    virtual bool working() { return false; }
};

}  // namespace colorquant
