// The window: the picture as stored, and on request its reduced and reddened versions and its
// rendering in 64 colors chosen for it, each in a box of its own quarter; the two 64-color
// pictures with each pixel its nearest color or by error diffusion. Pictures larger than their
// box are shown shrunk to fit; the wheel zooms and a drag pans all four together.
//   colorquant [toolkit options] [--] [picture]     ("ash1.bmp" by default)
//
// GLUT's thread only draws and answers input. Reading, the pictures, their palettes, diffusion,
// fitted copies and figures are made on work threads (BackgroundWork) and come back as steps
// that move finished pictures into the state below; drawing only reads that state.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "colorquant/colorquant.h"
#include "image/draw_pixels.h"
#include "image/failure.h"
#include "image/pixel_limit.h"
#include "image/pixel_rules.h"
#include "image/quantize/color_quantize.h"  // a view drawn over its own copy of the pixels, not expanded from indices
#include "image/quantize/error_diffusion.h"  // views diffused in a palette given, which the face does not take
#include "viewer/background_work.h"
#include "viewer/callback_timing.h"
#include "viewer/caption_fitting.h"
#include "viewer/command_line.h"
#include "viewer/indexed_picture.h"
#include "viewer/key_help.h"
#include "viewer/load_messages.h"
#include "viewer/palette_views.h"
#include "viewer/picture_captions.h"
#include "viewer/picture_folder.h"
#include "viewer/picture_saving.h"
#include "viewer/picture_set.h"
#include "viewer/picture_view.h"
#include "viewer/run_together.h"
#include "viewer/scaled_picture.h"
#include "viewer/shown_pictures.h"
#include "viewer/window_layout.h"
#include "viewer/window_text.h"

using namespace colorquant;

// What the user has asked to see: keys change it, drawing reads it.
Asked asked;

namespace {

std::string pictureFile = "ash1.bmp";
const char* const windowTitle = "Color Quantization.  press 'd' for decresed resolution, 'r' to change to red";
constexpr unsigned char escapeKey = 27;
constexpr unsigned char backSpaceKey = 8;
// freeglut hands a wheel click to the mouse callback as a press and a release of these.
constexpr int wheelUpButton = 3;
constexpr int wheelDownButton = 4;
constexpr unsigned int pollMilliseconds = 8;

// What a load is asked for: the file again, or the first readable one of a list (the folder's).
struct LoadAsk {
    std::vector<std::string> candidates;
    bool newPicture = false;  // another file: shown as it comes, and the view refits for its size
    // A step through the folder (+1 or -1): its candidates are worked out when it starts, from
    // the picture the steps before it reached.
    int step = 0;
};

Version shown;
// A reload of the shown file, made whole before it replaces the shown one, so that every frame
// shows the pictures of one version of the file.
Version incoming;
bool incomingShownAtOnce = false;
bool loadRunning = false;
// Asked for while a load runs: one reload at most, and every step through the folder in turn.
std::deque<LoadAsk> nextLoads;

// Why the picture could not be read, in the plain box while no picture is shown.
std::string failureText;
// A line over the pictures (a failed reload, where saved pictures went), until the next key.
std::string note;
bool savingRunning = false;

int32_t windowWidth = 800;
int32_t windowHeight = 600;
PictureView view;
bool dragging = false;
int dragX = 0;
int dragY = 0;
Quarter dragQuarter = Quarter::plain;
std::optional<TimingClock::time_point> wheelAt;
std::optional<TimingClock::time_point> resizedAt;
bool pollArmed = false;
// What a box shows, reused by every box and every redraw.
Image boxPixels;

// Read by the work threads.
std::atomic<int64_t> sharedBoxWidth{0};
std::atomic<int64_t> sharedBoxHeight{0};

// Never destroyed: Escape and the window's closing end the process with work under way.
BackgroundWork* const loading = new BackgroundWork;
BackgroundWork* const scaling = new BackgroundWork;
BackgroundWork* const saving = new BackgroundWork;

uint64_t nextVersionId = 1;

std::vector<std::unique_ptr<QuarterView>>& quarterViews() {
    static std::vector<std::unique_ptr<QuarterView>> views;
    return views;
}

WindowState windowState() { return WindowState{shown, asked, view, windowWidth, windowHeight}; }

[[noreturn]] void quitNow() {
    std::fflush(nullptr);
    _exit(0);
}

Extent boxExtent() {
    const Box box = quarterBox(Quarter::plain, windowWidth, windowHeight);
    return Extent{box.width, box.height};
}

Extent sharedBox() { return Extent{sharedBoxWidth.load(), sharedBoxHeight.load()}; }

Extent pictureExtent() {
    const auto& plain = shown.slots[kPlain].picture;
    return plain ? Extent{plain->width, plain->height} : Extent{};
}

bool quarterShown(Quarter quarter) {
    switch (quarter) {
        case Quarter::plain: return true;
        case Quarter::reduced: return asked.reduced;
        case Quarter::reddened: return asked.reddened;
        case Quarter::adaptive: return asked.adaptive;
    }
    return false;
}

Kind kindOf(Quarter quarter) {
    switch (quarter) {
        case Quarter::plain: return kPlain;
        case Quarter::reduced: return asked.diffused ? kReducedDiffused : kReduced;
        case Quarter::reddened: return kReddened;
        case Quarter::adaptive: return asked.diffused ? kAdaptiveDiffused : kAdaptive;
    }
    return kPlain;
}

void poll(int);

void armPolling() {
    if (pollArmed) return;
    pollArmed = true;
    glutTimerFunc(pollMilliseconds, poll, 0);
}

Version* versionOf(uint64_t id) {
    if (id != 0 && shown.id == id) return &shown;
    if (id != 0 && incoming.id == id) return &incoming;
    return nullptr;
}

// Pictures let go of on a work thread: freeing hundreds of megabytes takes longer than a frame.
template <typename T>
void letGoOffThread(T&& held) {
    scaling->submit([dropped = std::make_shared<std::decay_t<T>>(std::forward<T>(held))]() mutable { dropped.reset(); });
}

// On a work thread: the picture's scaled copies, for now only the stand-in for the box.
template <typename Picture>
std::shared_ptr<const ScaledPicture> standIn(const Picture& picture) {
    auto scaled = std::make_shared<ScaledPicture>();
    scaled->reset(picture);
    scaled->prepareStandIn(sharedBox());
    return scaled;
}

// ---- Work on the work threads ----

template <typename Rule>
std::shared_ptr<const Image> withRule(const Image& picture, Rule rule) {
    auto copy = std::make_shared<Image>(picture);
    for (Pixel& p : copy->pixels) p = rule(p);
    return copy;
}

std::string reasonOf(const std::string& file, const Failure& failure) {
    std::string line = loadFailureLine(file, failure);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

void loadFailed(uint64_t id, const std::string& file, const Failure& failure);
void pictureMade(uint64_t id, Kind kind, std::shared_ptr<const Image> picture,
                 std::shared_ptr<const ScaledPicture> scaled);
void indexedMade(uint64_t id, Kind kind, std::shared_ptr<const IndexedPicture> picture, std::string figures,
                 std::shared_ptr<const ScaledPicture> scaled);

// A 64-color picture as indices, made from its RGB form, which goes as soon as it is read.
std::shared_ptr<const IndexedPicture> indexedOf(const Image& picture, const std::vector<Pixel>& palette) {
    auto indexed = std::make_shared<IndexedPicture>();
    if (!indexedFrom(picture, palette, *indexed)) throw std::bad_alloc();
    return indexed;
}

void loadJob(uint64_t id, LoadAsk ask) {
    const TimingClock::time_point start = TimingClock::now();
    auto plain = std::make_shared<Image>();
    std::string file;
    // Going through a folder, files no loader reads are passed over; the reason given is the
    // first file's.
    std::optional<Failure> failure;
    for (const std::string& candidate : ask.candidates) {
        if (plain->loadTrueColor(candidate.c_str()) == 0) {
            file = candidate;
            break;
        }
        if (!failure) failure = lastLoadFailure();
        if (!ask.newPicture) break;
    }
    if (file.empty()) {
        const std::string named = ask.candidates.empty() ? pictureFile : ask.candidates.front();
        if (ask.newPicture) {
            // No other picture to go to: the shown one stays, as in a folder of one picture.
            loading->hand([id] {
                if (versionOf(id) == nullptr) return;
                letGoOffThread(std::move(incoming));
                incoming = Version{};
                loadRunning = false;
            });
        } else {
            const Failure why = failure.value_or(Failure{});
            loading->hand([id, named, why] { loadFailed(id, named, why); });
        }
        return;
    }
    const int64_t decoded = microsecondsSince(start);
    recordTiming("plain-decoded", decoded);
    std::shared_ptr<const Image> plainShared = std::move(plain);
    const TimingClock::time_point decodedAt = TimingClock::now();
    const std::shared_ptr<const ScaledPicture> plainScaled = standIn(*plainShared);
    loading->hand([id, file, plainShared, plainScaled, decodedAt] {
        if (Version* v = versionOf(id)) {
            v->file = file;
            v->decodedAt = decodedAt;
            // Only a picture shown as it comes is timed: a reload shows once all is made.
            v->plainShownTimed = v == &incoming && !incomingShownAtOnce;
            pictureMade(id, kPlain, plainShared, plainScaled);
        }
    });
    // One 64-color picture at a time is held in RGB, to work out its figures, and then only as
    // indices: the peak stays near three pictures' bytes.
    try {
        const std::shared_ptr<const Image> reddened = withRule(*plainShared, reddenColor);
        loading->hand([id, reddened, scaled = standIn(*reddened)] { pictureMade(id, kReddened, reddened, scaled); });
        std::string plainFigures, reducedFigures, reddenedFigures;
        {
            const std::shared_ptr<const Image> reduced = withRule(*plainShared, reduceColor);
            // The picture first, its figures (the blurred PSNR takes a while) after.
            std::shared_ptr<const IndexedPicture> reducedIndexed = indexedOf(*reduced, reducedGridPalette());
            loading->hand([id, reducedIndexed, scaled = standIn(*reducedIndexed)] {
                indexedMade(id, kReduced, reducedIndexed, "", scaled);
            });
            runTogether<3>({[&] { plainFigures = plainCaption(*plainShared); },
                            [&] { reducedFigures = mappedCaption(*reduced, *plainShared, "cut"); },
                            [&] { reddenedFigures = reddenedCaption(*reddened, *plainShared); }});
        }
        loading->hand([id, reducedFigures, plainFigures, reddenedFigures] {
            Version* v = versionOf(id);
            if (v == nullptr) return;
            v->slots[kPlain].figures = plainFigures;
            v->slots[kReduced].figures = reducedFigures;
            v->slots[kReddened].figures = reddenedFigures;
        });
        std::shared_ptr<const IndexedPicture> adaptiveIndexed;
        std::string adaptiveFigures;
        {
            auto adaptive = std::make_shared<Image>(*plainShared);
            std::vector<Pixel> palette;
            if (const Failure refused = quantizeColors(adaptive->pixels, kAdaptiveColors, palette); refused.failed()) {
                // The quantizer counts the pixels as one row; the picture's sides are known here.
                const Failure why = refused.kind != FailureKind::tooManyPixels
                                        ? refused
                                        : Failure::tooManyPixels("", static_cast<uint64_t>(plainShared->width),
                                                                 static_cast<uint64_t>(plainShared->height),
                                                                 kMaxPixelCount);
                loading->hand([id, file, why] { loadFailed(id, file, why); });
                return;
            }
            adaptiveFigures = mappedCaption(*adaptive, *plainShared, "nearest");
            adaptiveIndexed = indexedOf(*adaptive, palette);
        }
        loading->hand([id, adaptiveIndexed, adaptiveFigures, scaled = standIn(*adaptiveIndexed)] {
            indexedMade(id, kAdaptive, adaptiveIndexed, adaptiveFigures, scaled);
            if (Version* v = versionOf(id)) {
                v->palette = std::make_shared<const std::vector<Pixel>>(adaptiveIndexed->palette);
                v->nearestDone = true;
                loadRunning = false;
            }
        });
    } catch (const std::bad_alloc&) {
        const Failure memory = Failure::outOfMemory();
        loading->hand([id, file, memory] { loadFailed(id, file, memory); });
    }
}

void diffusionFailed(uint64_t id);

void diffuseJob(uint64_t id, std::shared_ptr<const Image> plain, std::shared_ptr<const std::vector<Pixel>> palette) {
    try {
        std::shared_ptr<const IndexedPicture> reducedIndexed, adaptiveIndexed;
        std::string reducedFigures, adaptiveFigures;
        {
            Image reduced;
            reduced.width = plain->width;
            reduced.height = plain->height;
            diffuseOnReducedGrid(plain->pixels, plain->width, plain->height, reduced.pixels);
            reducedFigures = mappedCaption(reduced, *plain, "diffused");
            reducedIndexed = indexedOf(reduced, reducedGridPalette());
        }
        {
            Image adaptive;
            adaptive.width = plain->width;
            adaptive.height = plain->height;
            diffuseErrors(plain->pixels, plain->width, plain->height, *palette, adaptive.pixels);
            adaptiveFigures = mappedCaption(adaptive, *plain, "diffused");
            adaptiveIndexed = indexedOf(adaptive, *palette);
        }
        loading->hand([id, reducedIndexed, adaptiveIndexed, reducedFigures, adaptiveFigures,
                       reducedScaled = standIn(*reducedIndexed), adaptiveScaled = standIn(*adaptiveIndexed)] {
            Version* v = versionOf(id);
            if (v == nullptr) return;
            indexedMade(id, kReducedDiffused, reducedIndexed, reducedFigures, reducedScaled);
            indexedMade(id, kAdaptiveDiffused, adaptiveIndexed, adaptiveFigures, adaptiveScaled);
            v->diffusing = false;
        });
    } catch (const std::bad_alloc&) {
        loading->hand([id] { diffusionFailed(id); });
    }
}

// ---- Steps on GLUT's thread ----

void commitIncoming() {
    const Extent before = pictureExtent();
    const bool hadPicture = shown.slots[kPlain].picture != nullptr;
    letGoOffThread(std::move(shown));
    shown = std::move(incoming);
    incoming = Version{};
    pictureFile = shown.file;
    failureText.clear();
    if (!hadPicture || !(before == pictureExtent())) view = PictureView{};
    clampView(view, pictureExtent(), boxExtent());
}

void pictureMade(uint64_t id, Kind kind, std::shared_ptr<const Image> picture,
                 std::shared_ptr<const ScaledPicture> scaled) {
    Version* v = versionOf(id);
    if (v == nullptr) return;
    v->slots[kind].picture = std::move(picture);
    v->slots[kind].scaled = std::move(scaled);
    v->slots[kind].asked = Extent{};
    if (kind == kPlain && v == &incoming && incomingShownAtOnce) commitIncoming();
}

void indexedMade(uint64_t id, Kind kind, std::shared_ptr<const IndexedPicture> picture, std::string figures,
                 std::shared_ptr<const ScaledPicture> scaled) {
    Version* v = versionOf(id);
    if (v == nullptr) return;
    Slot& slot = v->slots[kind];
    slot.indexed = std::move(picture);
    slot.figures = std::move(figures);
    slot.scaled = std::move(scaled);
    slot.asked = Extent{};
}

void loadFailed(uint64_t id, const std::string& file, const Failure& failure) {
    if (versionOf(id) == nullptr) return;
    std::fputs(loadFailureLine(file, failure).c_str(), stderr);
    const std::string reason = reasonOf(file, failure);
    if (shown.id == id) {
        // The plain picture came, then its palette could not be made: the picture stays alone.
        note = reason;
    } else if (shown.slots[kPlain].picture) {
        note = reason;
    } else {
        failureText = reason;
    }
    if (incoming.id == id) {
        letGoOffThread(std::move(incoming));
        incoming = Version{};
    }
    loadRunning = false;
}

void diffusionFailed(uint64_t id) {
    Version* v = versionOf(id);
    if (v == nullptr) return;
    v->diffusing = false;
    asked.diffused = false;
    const std::string reason = reasonOf(v->file, Failure::outOfMemory());
    std::fprintf(stderr, "%s\n", reason.c_str());
    note = reason;
}

void startLoad(LoadAsk ask) {
    if (ask.step != 0) {
        ask.candidates = picturesAround(pictureFile, ask.step > 0);
        // The shown picture itself is last: it is not a step.
        if (!ask.candidates.empty()) ask.candidates.pop_back();
        if (ask.candidates.empty()) return;
    }
    const uint64_t id = nextVersionId++;
    if (incoming.id != 0) letGoOffThread(std::move(incoming));
    incoming = Version{};
    incoming.id = id;
    incoming.startedAt = TimingClock::now();
    incomingShownAtOnce = ask.newPicture || !shown.slots[kPlain].picture;
    loadRunning = true;
    loading->submit([id, ask = std::move(ask)] { loadJob(id, ask); });
    armPolling();
}

void askLoad(LoadAsk ask) {
    // Reloads asked for while a load runs (or its pictures wait to be shown) are one reload after it.
    if (loadRunning || incoming.id != 0) {
        const bool reloadWaits = std::any_of(nextLoads.begin(), nextLoads.end(), [](const LoadAsk& waiting) {
            return waiting.step == 0;
        });
        if (ask.step != 0 || !reloadWaits) nextLoads.push_back(std::move(ask));
        return;
    }
    startLoad(std::move(ask));
}

bool kindShown(Kind kind) {
    for (const Quarter quarter : kQuarters)
        if (quarterShown(quarter) && kindOf(quarter) == kind) return true;
    return false;
}

// Asks for the fitted copies the shown boxes lack, of the shown version and of one being made.
void askFittedCopies() {
    const Extent box = boxExtent();
    for (Version* v : {&shown, &incoming}) {
        if (v->id == 0) continue;
        for (size_t kind = 0; kind < kKinds; ++kind) {
            Slot& slot = v->slots[kind];
            if (!slot.made() || !kindShown(static_cast<Kind>(kind))) continue;
            if (slot.scaled->preparedBox() == box || slot.asked == box) continue;
            slot.asked = box;
            const uint64_t id = v->id;
            scaling->submit([id, kind, box, picture = slot.picture, indexed = slot.indexed, scaled = slot.scaled] {
                // A box the window has left already is not worth the pass.
                if (!(sharedBox() == box)) return;
                auto prepared = std::make_shared<ScaledPicture>(*scaled);
                prepared->prepare(box);
                std::shared_ptr<const ScaledPicture> done = std::move(prepared);
                const void* const identity = picture ? static_cast<const void*>(picture.get()) : indexed.get();
                scaling->hand([id, kind, identity, done]() mutable {
                    Version* version = versionOf(id);
                    if (version == nullptr || version->slots[kind].identity() != identity) {
                        letGoOffThread(std::move(done));
                        return;
                    }
                    letGoOffThread(std::move(version->slots[kind].scaled));
                    version->slots[kind].scaled = done;
                });
            });
            armPolling();
        }
    }
}

// After every step and key: what the state now asks for.
void advance() {
    for (Version* v : {&shown, &incoming}) {
        if (v->id == 0 || !asked.diffused || !v->nearestDone || v->diffusedDone() || v->diffusing || !v->palette)
            continue;
        v->diffusing = true;
        v->diffusionStartedAt = TimingClock::now();
        loading->submit([id = v->id, plain = v->slots[kPlain].picture, palette = v->palette] {
            diffuseJob(id, plain, palette);
        });
        armPolling();
    }
    askFittedCopies();
    // A reload replaces the shown pictures once all are made, fitted copies too, so that no frame
    // shows a stand-in where the old picture stood finished.
    const auto fitted = [](const Version& v) {
        for (size_t kind = 0; kind < kKinds; ++kind)
            if (v.slots[kind].made() && kindShown(static_cast<Kind>(kind)) && !(v.slots[kind].scaled->preparedBox() == boxExtent()))
                return false;
        return true;
    };
    if (incoming.id != 0 && !incomingShownAtOnce && incoming.nearestDone &&
        (!asked.diffused || incoming.diffusedDone()) && fitted(incoming)) {
        commitIncoming();
        askFittedCopies();
    }
    // The next load waits for a reload to replace the shown pictures, or one version could
    // follow another without any being shown.
    while (!loadRunning && incoming.id == 0 && !nextLoads.empty()) {
        LoadAsk ask = std::move(nextLoads.front());
        nextLoads.pop_front();
        startLoad(std::move(ask));
    }
}

void poll(int) {
    CallbackTimer timer("poll");
    pollArmed = false;
    const size_t steps = loading->takeFinished() + scaling->takeFinished() + saving->takeFinished();
    advance();
    if (steps > 0) {
        for (const auto& quarterView : quarterViews()) quarterView->picturesChanged(windowState());
        glutPostRedisplay();
    }
    // A quarter being made counts its seconds.
    static TimingClock::time_point lastCount{};
    bool pending = false;
    for (const Quarter quarter : kQuarters)
        pending = pending || (quarterShown(quarter) && (shown.id != 0 || incoming.id != 0) && !shown.slots[kindOf(quarter)].made());
    if (pending && microsecondsSince(lastCount) >= 500000) {
        lastCount = TimingClock::now();
        glutPostRedisplay();
    }
    if (loading->busy() || scaling->busy() || saving->busy()) {
        armPolling();
    } else {
        // For tests: everything asked for so far is made.
        recordTiming("work-done", 0);
    }
}

// ---- Saving ----

void saveShown() {
    if (savingRunning) return;
    std::vector<SavedPicture> pictures;
    for (const Quarter quarter : kQuarters) {
        if (!quarterShown(quarter)) continue;
        SavedPicture own;
        bool taken = false;
        for (const auto& quarterView : quarterViews()) {
            taken = quarterView->saved(quarter, windowState(), own);
            if (taken) break;
        }
        if (taken) {
            pictures.push_back(std::move(own));
            continue;
        }
        const Kind kind = kindOf(quarter);
        const Slot& slot = shown.slots[kind];
        if (!slot.made()) continue;
        static constexpr const char* kWhat[kKinds] = {"plain", "grid-64", "reddened", "adaptive-64", "grid-64-diffused",
                                                      "adaptive-64-diffused"};
        const bool indexed = kind == kAdaptive || kind == kAdaptiveDiffused;
        pictures.push_back(SavedPicture{kWhat[kind], slot.picture, slot.indexed, indexed});
    }
    if (pictures.empty()) {
        note = "nothing to save yet";
        return;
    }
    savingRunning = true;
    note = "saving...";
    saving->submit([file = shown.file, pictures = std::move(pictures)] {
        const SaveOutcome outcome = savePictures(".", file, pictures);
        saving->hand([outcome] {
            savingRunning = false;
            if (outcome.saved) {
                std::printf("%s\n", outcome.line.c_str());
                std::fflush(stdout);
            } else {
                std::fprintf(stderr, "colorquant: %s\n", outcome.line.c_str());
            }
            note = outcome.line;
        });
    });
    armPolling();
}

// ---- Drawing ----

WindowFont captionFont(int32_t room) {
    // About 24 pixels in a 1080-pixel window, 13 in a 600-pixel one; never taller than the room.
    return fontOfAtMost(std::min(std::max(13, windowHeight / 45), room - 2));
}

// The margin under a box: down to the box below, or to the window's edge.
int32_t roomUnder(Quarter quarter, const Box& box) {
    if (quarter == Quarter::plain || quarter == Quarter::reduced) {
        const Box below = quarterBox(quarter == Quarter::plain ? Quarter::reddened : Quarter::adaptive, windowWidth,
                                     windowHeight);
        return box.bottom - (below.bottom + below.height);
    }
    return box.bottom;
}

void drawCaption(Quarter quarter, const Box& box, const std::string& figures) {
    const int32_t room = roomUnder(quarter, box);
    const WindowFont font = captionFont(room);
    if (font.height == 0) return;
    const TextWidth measure = [&font](const std::string& text) { return textWidth(font, text); };
    // A little short of the box, so that the right-hand captions keep off the window's edge.
    const int64_t width = box.width - std::max(4, font.height / 2);
    const std::string line =
        firstFitting(captionLines(figures, zoomTexts(view, pictureExtent(), boxExtent())), width, measure);
    const int32_t gap = (room - font.height) / 2;
    drawText(font, box.left, box.bottom - gap - (font.height - font.descent), line);
}

// Lines of text inside a box, from its top, wrapped to its width.
void drawTextInBox(const Box& box, const std::string& text, int32_t fontHeight) {
    const WindowFont font = fontOfAtMost(std::min(fontHeight, box.height));
    if (font.height == 0) return;
    const TextWidth measure = [&font](const std::string& line) { return textWidth(font, line); };
    const int32_t pad = std::max(2, font.height / 3);
    const std::vector<std::string> lines = wrapText(text, box.width - 2 * pad, measure);
    int32_t baseline = box.bottom + box.height - pad - (font.height - font.descent);
    for (const std::string& line : lines) {
        if (baseline - font.descent < box.bottom) break;
        drawText(font, box.left + pad, baseline, line);
        baseline -= font.height + font.height / 4;
    }
}

std::string pendingWords(Kind kind);

// What a quarter being made says, with how long it has taken once that is a second or more: none
// of the stages can tell how far along it is.
std::string pendingText(Kind kind) {
    const bool diffusing = kind == kReducedDiffused || kind == kAdaptiveDiffused;
    const TimingClock::time_point since = diffusing ? shown.diffusionStartedAt : shown.id != 0 ? shown.startedAt : incoming.startedAt;
    const int64_t seconds = microsecondsSince(since) / 1000000;
    std::string text = pendingWords(kind);
    if (seconds >= 1 && since != TimingClock::time_point{}) text += " " + std::to_string(seconds) + " s";
    return text;
}

std::string pendingWords(Kind kind) {
    switch (kind) {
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

// A panel along the bottom of the window with the note, wrapped: over the margin under the lower
// boxes where it fits there, so that the pictures stay in view.
void drawNote() {
    const WindowFont font = fontOfAtMost(std::max(13, windowHeight / 40));
    if (font.height == 0 || note.empty()) return;
    const TextWidth measure = [&font](const std::string& line) { return textWidth(font, line); };
    const int32_t pad = std::max(2, font.height / 4);
    const int32_t width = windowWidth;
    const std::vector<std::string> lines = wrapText(note, width - 4 * pad, measure);
    const int32_t lineStep = font.height + font.height / 4;
    const int32_t height = static_cast<int32_t>(lines.size()) * lineStep - font.height / 4 + 2 * pad;
    fillRectangle(0, 0, width, height + 1, 0, 0, 0);
    fillRectangle(0, 0, width, height, 255, 250, 205);
    int32_t baseline = height - pad - (font.height - font.descent);
    for (const std::string& line : lines) {
        drawText(font, 2 * pad, baseline, line);
        baseline -= lineStep;
    }
}

void drawHelp() {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const KeyHelp& help : kKeyHelp) rows.emplace_back(std::string(help.keys), std::string(help.effect));
    // The largest font at which every line fits nine tenths of the window.
    for (int32_t size = std::min(36, windowHeight * 9 / 10 / static_cast<int32_t>(rows.size() + 2)); size >= 9; --size) {
        const WindowFont font = fontOfAtMost(size);
        if (font.height == 0) break;
        int64_t keyWidth = 0, effectWidth = 0;
        for (const auto& [keys, effect] : rows) {
            keyWidth = std::max(keyWidth, textWidth(font, keys));
            effectWidth = std::max(effectWidth, textWidth(font, effect));
        }
        const int32_t pad = font.height;
        const int64_t width = keyWidth + effectWidth + 3 * pad;
        const int32_t lineStep = font.height + font.height / 4;
        const int32_t height = static_cast<int32_t>(rows.size()) * lineStep + 2 * pad;
        if (width > windowWidth * 9 / 10 || height > windowHeight) continue;
        const auto left = static_cast<int32_t>((windowWidth - width) / 2);
        const int32_t bottom = (windowHeight - height) / 2;
        fillRectangle(left - 2, bottom - 2, static_cast<int32_t>(width) + 4, height + 4, 0, 0, 0);
        fillRectangle(left, bottom, static_cast<int32_t>(width), height, 255, 255, 255);
        int32_t baseline = bottom + height - pad - (font.height - font.descent);
        for (const auto& [keys, effect] : rows) {
            drawText(font, left + pad, baseline, keys, 0, 0, 160);
            drawText(font, left + 2 * pad + static_cast<int32_t>(keyWidth), baseline, effect);
            baseline -= lineStep;
        }
        return;
    }
    // Too small a window for a readable line a key: the keys alone, wrapped.
    const WindowFont font = fontOfAtMost(std::max(7, std::min(13, windowHeight / 12)));
    if (font.height == 0) return;
    const TextWidth measure = [&font](const std::string& line) { return textWidth(font, line); };
    const int32_t pad = std::max(2, font.height / 3);
    const std::vector<std::string> lines = wrapText(
        "keys: d r a f + - m p e g v c i s 0 1 h ? Space BackSpace arrows Escape; the wheel zooms, a drag pans. A "
        "larger window "
        "says what each does.",
        windowWidth - 4 * pad, measure);
    const int32_t lineStep = font.height + font.height / 4;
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

}  // namespace

void initScene() {
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    // The window's coordinates run from -100 to 100 on both axes. Pictures and captions are
    // placed in window pixels (glWindowPos), which this does not move; replace, not multiply,
    // so that every reload leaves exactly this system.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(-100.0, 100.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    askLoad(LoadAsk{{pictureFile}, false});
}

void displayScene() {
    CallbackTimer timer("display");
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Extent box = boxExtent();
    bool plainDrawn = false;
    const WindowState state = windowState();
    for (const Quarter quarter : kQuarters) {
        const Box place = quarterBox(quarter, windowWidth, windowHeight);
        // A view that takes the box has it, shown or not.
        bool taken = false;
        for (const auto& quarterView : quarterViews()) {
            if (!quarterView->paintBox(quarter, box, state, boxPixels)) continue;
            glWindowPos2i(place.left, place.bottom);
            drawPackedPixels(boxPixels.width, boxPixels.height, boxPixels.pixels.data());
            const WindowFont labelFont = fontOfAtMost(13);
            for (const BoxText& text : quarterView->texts(quarter, box, state))
                drawText(labelFont, place.left + text.x, place.bottom + text.y + labelFont.descent, text.text,
                         text.color.red, text.color.green, text.color.blue);
            if (asked.captions) {
                const std::string figures = quarterView->figures(quarter, state);
                if (!figures.empty()) drawCaption(quarter, place, figures);
            }
            taken = true;
            break;
        }
        if (taken || !quarterShown(quarter)) continue;
        const Kind kind = kindOf(quarter);
        const Slot& slot = shown.slots[kind];
        if (slot.made()) {
            slot.scaled->copyShownPart(view, box, boxPixels);
            for (const auto& quarterView : quarterViews()) quarterView->paintOver(quarter, box, state, boxPixels);
            glWindowPos2i(place.left, place.bottom);
            drawPackedPixels(boxPixels.width, boxPixels.height, boxPixels.pixels.data());
            if (asked.captions) {
                std::string figures = slot.figures;
                for (const auto& quarterView : quarterViews()) {
                    std::string own = quarterView->figures(quarter, state);
                    if (!own.empty()) {
                        figures = std::move(own);
                        break;
                    }
                }
                if (!figures.empty()) drawCaption(quarter, place, figures);
            }
            plainDrawn = plainDrawn || kind == kPlain;
        } else if (quarter == Quarter::plain && !failureText.empty()) {
            drawTextInBox(place, failureText, std::max(13, windowHeight / 40));
        } else if (shown.id != 0 || (quarter == Quarter::plain && incoming.id != 0)) {
            drawTextInBox(place, pendingText(kind), std::max(13, windowHeight / 45));
        }
    }
    if (!note.empty()) drawNote();
    if (asked.help) drawHelp();
    glutSwapBuffers();
    glFlush();
    if (timing()) {
        if (plainDrawn && !shown.plainShownTimed) {
            glFinish();
            shown.plainShownTimed = true;
            recordTiming("plain-shown-after-decode", microsecondsSince(shown.decodedAt));
        }
        if (wheelAt) {
            glFinish();
            recordTiming("wheel-frame", microsecondsSince(*wheelAt));
        }
        if (resizedAt) {
            glFinish();
            recordTiming("resize-frame", microsecondsSince(*resizedAt));
        }
    }
    wheelAt.reset();
    resizedAt.reset();
}

namespace {

// '1': each picture pixel one screen pixel, the spot at the middle of what the box shows kept there.
void showOneToOne() {
    const Extent picture = pictureExtent();
    const Extent box = boxExtent();
    const double scale = viewScale(view, picture, box).value();
    const Extent shownSize = shownExtent(view, picture, box);
    const double middleX = (static_cast<double>(view.left) + static_cast<double>(std::min(box.width, shownSize.width)) / 2) / scale;
    const double middleY = (static_cast<double>(view.bottom) + static_cast<double>(std::min(box.height, shownSize.height)) / 2) / scale;
    view.fitted = false;
    view.exponent = 0;
    view.left = static_cast<int64_t>(middleX) - box.width / 2;
    view.bottom = static_cast<int64_t>(middleY) - box.height / 2;
    clampView(view, picture, box);
}

void stepThroughFolder(bool forward) {
    LoadAsk ask;
    ask.newPicture = true;
    ask.step = forward ? 1 : -1;
    askLoad(std::move(ask));
}

}  // namespace

void handleKey(unsigned char key, int /*x*/, int /*y*/) {
    if (key == escapeKey) quitNow();
    CallbackTimer timer("key");
    // A note stays until the next key.
    note.clear();
    if (key == 'i') askLoad(LoadAsk{{pictureFile}, false});
    if (key == 'd') asked.reduced = true;
    if (key == 'r') asked.reddened = true;
    if (key == 'a') asked.adaptive = true;
    if (key == 'c') asked.captions = !asked.captions;
    if (key == 'f') asked.diffused = !asked.diffused;
    if (key == 'h' || key == '?') asked.help = !asked.help;
    if (key == '0') view = PictureView{};
    if (key == '1') showOneToOne();
    if (key == 's') saveShown();
    if (key == ' ') stepThroughFolder(true);
    if (key == backSpaceKey) stepThroughFolder(false);
    static constexpr std::string_view kOwnKeys = "idrafch?01s \b";
    if (kOwnKeys.find(static_cast<char>(key)) == std::string_view::npos)
        for (const auto& quarterView : quarterViews())
            if (quarterView->key(key)) break;
    advance();
    glutPostRedisplay();
}

void handleSpecialKey(int key, int /*x*/, int /*y*/) {
    CallbackTimer timer("special");
    note.clear();
    const Extent box = boxExtent();
    // The view moves a tenth of the box the way the arrow points: the picture the other way.
    const int64_t dx = key == GLUT_KEY_LEFT ? box.width / 10 : key == GLUT_KEY_RIGHT ? -box.width / 10 : 0;
    const int64_t dy = key == GLUT_KEY_DOWN ? box.height / 10 : key == GLUT_KEY_UP ? -box.height / 10 : 0;
    if (dx != 0 || dy != 0) panView(view, pictureExtent(), box, dx, dy);
    if (key == GLUT_KEY_F1) asked.help = !asked.help;
    glutPostRedisplay();
}

namespace {

// The pixel of the box under the pointer (GLUT's x and y, from the window's upper-left corner),
// from the lower-left corner of the box of the quarter the pointer is in; on the margin, the
// box pixel nearest to it.
void boxPixelAt(int x, int y, int64_t& boxX, int64_t& boxY) {
    const int32_t fromBottom = windowHeight - 1 - y;
    const Box box = quarterBox(quarterAt(x, fromBottom, windowWidth, windowHeight), windowWidth, windowHeight);
    boxX = std::clamp<int64_t>(x - box.left, 0, std::max(0, box.width - 1));
    boxY = std::clamp<int64_t>(fromBottom - box.bottom, 0, std::max(0, box.height - 1));
}

}  // namespace

void handleMouse(int button, int state, int x, int y) {
    CallbackTimer timer("mouse");
    if (button == wheelUpButton || button == wheelDownButton) {
        // A wheel click is a press and a release: one step, on the press.
        if (state != GLUT_DOWN) return;
        if (!wheelAt) wheelAt = TimingClock::now();
        const Quarter under = quarterAt(x, windowHeight - 1 - y, windowWidth, windowHeight);
        for (const auto& quarterView : quarterViews()) {
            if (quarterView->wheel(under, button == wheelUpButton ? 1 : -1)) {
                glutPostRedisplay();
                return;
            }
        }
        int64_t boxX = 0, boxY = 0;
        boxPixelAt(x, y, boxX, boxY);
        if (button == wheelUpButton) zoomIn(view, pictureExtent(), boxExtent(), boxX, boxY);
        if (button == wheelDownButton) zoomOut(view, pictureExtent(), boxExtent(), boxX, boxY);
        glutPostRedisplay();
    } else if (button == GLUT_LEFT_BUTTON) {
        dragging = state == GLUT_DOWN;
        dragX = x;
        dragY = y;
        dragQuarter = quarterAt(x, windowHeight - 1 - y, windowWidth, windowHeight);
    }
}

void handleMotion(int x, int y) {
    CallbackTimer timer("motion");
    if (!dragging) return;
    // A view may take a drag that starts in its quarter (the cube turns).
    for (const auto& quarterView : quarterViews()) {
        if (quarterView->drag(dragQuarter, x - dragX, dragY - y)) {
            dragX = x;
            dragY = y;
            glutPostRedisplay();
            return;
        }
    }
    // GLUT counts y downward; the view counts it upward.
    panView(view, pictureExtent(), boxExtent(), x - dragX, dragY - y);
    dragX = x;
    dragY = y;
    glutPostRedisplay();
}

void handlePassiveMotion(int x, int y) {
    CallbackTimer timer("pointer");
    if (quarterViews().empty()) return;
    const int32_t fromBottom = windowHeight - 1 - y;
    const Quarter quarter = quarterAt(x, fromBottom, windowWidth, windowHeight);
    const Box box = quarterBox(quarter, windowWidth, windowHeight);
    bool redraw = false;
    for (const auto& quarterView : quarterViews())
        redraw = quarterView->pointer(quarter, x - box.left, fromBottom - box.bottom, windowState()) || redraw;
    if (redraw) glutPostRedisplay();
}

void handleReshape(int width, int height) {
    CallbackTimer timer("reshape");
    if (!resizedAt) resizedAt = TimingClock::now();
    const Extent oldBox = boxExtent();
    windowWidth = std::max(width, 0);
    windowHeight = std::max(height, 0);
    glViewport(0, 0, width, height);
    const Extent box = boxExtent();
    sharedBoxWidth = box.width;
    sharedBoxHeight = box.height;
    resizeView(view, pictureExtent(), oldBox, box);
    askFittedCopies();
}

namespace {

void printHelp() {
    std::printf("%s\n\nShows a picture (ash1.bmp in the current folder unless one is named) as stored, and on request\n"
                "reduced to a grid of 64 colors, reddened, and in 64 colors chosen for it, each in a quarter of\n"
                "one window. Reads BMP, PNG, JPEG, WebP, GIF, TIFF, HEIC and AVIF.\n\n"
                "  --help     print this and exit\n  --version  print the version and exit\n\nKeys and mouse:\n",
                std::string(kUsage).c_str());
    for (const KeyHelp& help : kKeyHelp)
        std::printf("  %-10s %s\n", std::string(help.keys).c_str(), std::string(help.effect).c_str());
}

// The exit status once --help's or --version's text is out: 1 where standard output refused it
// (a full disk), which would otherwise pass for success.
int statusAfterStandardOutput() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "colorquant: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace

void colorquant::addQuarterView(std::unique_ptr<QuarterView> quarterView) {
    quarterViews().push_back(std::move(quarterView));
}

int main(int argc, char** argv) {
    // Folder order as ls gives it; numbers stay in the C locale's form.
    std::setlocale(LC_COLLATE, "");
    CommandLine commandLine = splitCommandLine(argc, argv);
    // Before "--" only: after it, "--help" is a file's name.
    for (const char* argument : commandLine.pictures) {
        const std::string_view word(argument);
        const bool beforeDoubleDash =
            std::find(commandLine.toolkitArguments.begin(), commandLine.toolkitArguments.end(), argument) !=
            commandLine.toolkitArguments.end();
        if (!beforeDoubleDash) continue;
        if (word == "--help") {
            printHelp();
            return statusAfterStandardOutput();
        }
        if (word == "--version") {
            // The library's version: the one release of the viewer, the library and the command line.
            std::printf("colorquant %s\n", versionText());
            return statusAfterStandardOutput();
        }
    }
    if (commandLine.pictures.size() > 1) {
        std::fprintf(stderr, "%s\n", std::string(kUsage).c_str());
        return 2;
    }
    if (commandLine.pictures.size() == 1) pictureFile = commandLine.pictures.front();
    startTiming();
    removeUnfinishedWritesOnInterrupt();
    int toolkitCount = static_cast<int>(commandLine.toolkitArguments.size());
    commandLine.toolkitArguments.push_back(nullptr);
    glutInit(&toolkitCount, commandLine.toolkitArguments.data());
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(800, 600);
    glutInitWindowPosition(100, 100);
    addQuarterView(makePaletteViews());
    glutCreateWindow(windowTitle);
    glutDisplayFunc(displayScene);
    glutKeyboardFunc(handleKey);
    glutSpecialFunc(handleSpecialKey);
    glutMouseFunc(handleMouse);
    glutMotionFunc(handleMotion);
    glutPassiveMotionFunc(handlePassiveMotion);
    glutReshapeFunc(handleReshape);
    // Closing the window ends the process as Escape does, whatever work runs.
    glutCloseFunc([] { quitNow(); });
    const Extent box = boxExtent();
    sharedBoxWidth = box.width;
    sharedBoxHeight = box.height;
    initScene();
    glutMainLoop();
    return 0;
}
