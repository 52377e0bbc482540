// The window as an application, apart from the toolkit and from drawing: its one state (what the
// keys asked to see, the versions of the file, the shared view, the views over the quarters) and
// what each event does to it. Three parts, as a GUI library splits its backends:
//   main.cpp           GLUT: registers the callbacks and hands each event here, redraws when told;
//   window.cpp         this class: keys, pointer, sizes, the work threads and their steps, saving;
//   window_frame.cpp   OpenGL: one frame from the state (boxes, texts over them, captions, the
//                      note and the help, window_overlays.h, on the text of window_text.h).
// A key of the window goes in key(); a view of a quarter's box (a new picture in place of a
// quarter's, words over it, keys of its own) is a QuarterView added with addView; a panel over
// the pictures is an overlay drawn by drawFrame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "viewer/background_work.h"
#include "viewer/callback_timing.h"
#include "viewer/picture_versions.h"
#include "viewer/picture_view.h"
#include "viewer/shown_pictures.h"
#include "viewer/window_layout.h"

namespace colorquant {

// The keys GLUT gives apart from characters, that the window uses.
enum class SpecialKey : uint8_t { left, right, up, down, help, other };

class Window {
public:
    // Opens nothing: the first load starts with start(). The window is 800 x 600 until resize.
    explicit Window(std::string pictureFile);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Before start(); views live as long as the window, asked in the order added.
    void addView(std::unique_ptr<QuarterView> view);
    // The first load of the picture ('i' asks for it again).
    void start();

    // Events, the pointer at (x, y) window pixels from the upper-left corner as the toolkit
    // counts them. Those that return a bool return whether the window must be drawn again; after
    // the others it must be always. Escape is the toolkit's: it ends the process.
    void key(unsigned char key);
    void specialKey(SpecialKey key);
    bool wheel(int x, int y, bool up);
    void leftButton(bool down, int x, int y);
    bool motion(int x, int y);
    bool pointer(int x, int y);
    void resize(int width, int height);
    // Takes what the work threads finished and starts what that calls for.
    bool poll();
    // Work under way, here or in a view, or steps not yet taken: poll again soon.
    bool working();

    // window_frame.cpp: the frame, into the current OpenGL context; frameShown once it is swapped.
    void drawFrame();
    void frameShown();

private:
    WindowState state() const { return WindowState{versions_.shown(), asked_, view_, width_, height_}; }
    Extent boxExtent() const;
    Extent sharedBox() const { return Extent{sharedBoxWidth_.load(), sharedBoxHeight_.load()}; }
    Extent pictureExtent() const { return versions_.pictureExtent(); }
    bool quarterShown(Quarter quarter) const;
    Kind kindOf(Quarter quarter) const;
    bool kindShown(Kind kind) const;

    // Work.
    void startLoad(uint64_t id, LoadAsk ask);
    void startDiffusion(uint64_t id, std::shared_ptr<const Image> plain,
                        std::shared_ptr<const std::vector<Pixel>> palette);
    StepHand handTo(uint64_t id);
    void applyStep(uint64_t id, PictureStep step);
    void replaced(const Replaced& before);
    void askFittedCopies();
    void advance();
    template <typename T>
    void letGoOffThread(T&& held);
    void saveShown();
    void showOneToOne();
    void boxPixelAt(int x, int y, int64_t& boxX, int64_t& boxY) const;

    // Drawing (window_frame.cpp).
    std::string pendingText(Kind kind) const;

    // Never destroyed (the window lives until the process ends, with work under way).
    BackgroundWork loading_;
    BackgroundWork scaling_;
    BackgroundWork saving_;

    Asked asked_;
    PictureVersions versions_;
    std::vector<std::unique_ptr<QuarterView>> views_;
    // A line over the pictures (a failed reload, where saved pictures went), until the next key.
    std::string note_;
    bool savingRunning_ = false;

    int32_t width_ = 800;
    int32_t height_ = 600;
    PictureView view_;
    bool dragging_ = false;
    int dragX_ = 0;
    int dragY_ = 0;
    Quarter dragQuarter_ = Quarter::plain;
    std::optional<TimingClock::time_point> wheelAt_;
    std::optional<TimingClock::time_point> resizedAt_;
    TimingClock::time_point lastCount_{};
    bool plainDrawn_ = false;  // in the frame being drawn, for the timing of its first showing
    // What a box shows, reused by every box and every frame.
    Image boxPixels_;
    // The box's size, read by the work threads.
    std::atomic<int64_t> sharedBoxWidth_{0};
    std::atomic<int64_t> sharedBoxHeight_{0};
};

}  // namespace colorquant
