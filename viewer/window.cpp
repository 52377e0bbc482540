#include "viewer/window.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <string_view>
#include <utility>

#include "viewer/picture_folder.h"
#include "viewer/picture_saving.h"
#include "viewer/ruled_picture.h"
#include "viewer/scaled_picture.h"

namespace colorquant {

namespace {

constexpr unsigned char backSpaceKey = 8;

}  // namespace

Window::Window(std::string pictureFile)
    : versions_(std::move(pictureFile),
                PictureVersions::Hooks{
                    [this](uint64_t id, LoadAsk ask) { startLoad(id, std::move(ask)); },
                    [this](uint64_t id, std::shared_ptr<const Image> plain,
                           std::shared_ptr<const std::vector<Pixel>> palette) {
                        startDiffusion(id, std::move(plain), std::move(palette));
                    },
                    [this](Version&& version) { letGoOffThread(std::move(version)); },
                    nullptr}) {
    const Extent box = boxExtent();
    sharedBoxWidth_ = box.width;
    sharedBoxHeight_ = box.height;
}

void Window::addView(std::unique_ptr<QuarterView> view) { views_.push_back(std::move(view)); }

void Window::start() {
    // A folder named in place of a picture shows its first picture, and Space walks it.
    std::error_code error;
    if (std::filesystem::is_directory(versions_.pictureFile(), error)) {
        versions_.ask(LoadAsk{picturesIn(versions_.pictureFile()), true, 0});
        return;
    }
    versions_.reload();
}

Extent Window::boxExtent() const {
    const Box box = quarterBox(Quarter::plain, width_, height_);
    return Extent{box.width, box.height};
}

bool Window::quarterShown(Quarter quarter) const {
    switch (quarter) {
        case Quarter::plain: return true;
        case Quarter::reduced: return asked_.reduced;
        case Quarter::reddened: return asked_.reddened;
        case Quarter::adaptive: return asked_.adaptive;
    }
    return false;
}

Kind Window::kindOf(Quarter quarter) const {
    switch (quarter) {
        case Quarter::plain: return kPlain;
        case Quarter::reduced: return asked_.diffused ? kReducedDiffused : kReduced;
        case Quarter::reddened: return kReddened;
        case Quarter::adaptive: return asked_.diffused ? kAdaptiveDiffused : kAdaptive;
    }
    return kPlain;
}

bool Window::kindShown(Kind kind) const {
    for (const Quarter quarter : kQuarters)
        if (quarterShown(quarter) && kindOf(quarter) == kind) return true;
    return false;
}

// ---- Work ----

// Pictures let go of on a work thread: freeing hundreds of megabytes takes longer than a frame.
template <typename T>
void Window::letGoOffThread(T&& held) {
    scaling_.submit([dropped = std::make_shared<std::decay_t<T>>(std::forward<T>(held))]() mutable { dropped.reset(); });
}

// The pipeline's steps, each picture given its stand-in for the box on the work thread, then
// applied on GLUT's thread at the next poll.
StepHand Window::handTo(uint64_t id) {
    return [this, id](PictureStep step) {
        for (MadePiece& piece : step.pieces) {
            if (!piece.hasPicture()) continue;
            auto scaled = std::make_shared<ScaledPicture>();
            if (piece.picture) scaled->reset(*piece.picture);
            else if (piece.indexed) scaled->reset(*piece.indexed);
            else scaled->reset(*piece.ruled);
            scaled->prepareStandIn(sharedBox());
            piece.scaled = std::move(scaled);
        }
        loading_.hand([this, id, step = std::move(step)]() mutable { applyStep(id, std::move(step)); });
    };
}

void Window::startLoad(uint64_t id, LoadAsk ask) {
    loading_.submit([this, id, ask = std::move(ask)] { readPictures(ask.candidates, ask.newPicture, handTo(id)); });
}

void Window::startDiffusion(uint64_t id, std::shared_ptr<const Image> plain,
                            std::shared_ptr<const std::vector<Pixel>> palette) {
    loading_.submit([this, id, plain = std::move(plain), palette = std::move(palette)] {
        diffusePictures(*plain, *palette, handTo(id));
    });
}

void Window::applyStep(uint64_t id, PictureStep step) {
    const StepOutcome outcome = versions_.apply(id, std::move(step));
    if (!outcome.errorLine.empty()) std::fputs(outcome.errorLine.c_str(), stderr);
    if (!outcome.note.empty()) note_ = outcome.note;
    // Out of memory for the diffused pictures: the quarters go back to the nearest colors.
    if (outcome.diffusionFailed) asked_.diffused = false;
    if (outcome.replaced) replaced(*outcome.replaced);
}

// Another picture, or one of another size, is shown fitted; a reload of the same size keeps the view.
void Window::replaced(const Replaced& before) {
    if (!before.hadPicture || !(before.before == pictureExtent())) view_ = PictureView{};
    clampView(view_, pictureExtent(), boxExtent());
}

// Asks for the fitted copies the shown boxes lack, of the shown version and of one being made.
void Window::askFittedCopies() {
    const Extent box = boxExtent();
    for (const uint64_t id : {versions_.shown().id, versions_.incoming().id}) {
        Version* const v = versions_.versionOf(id);
        if (v == nullptr) continue;
        for (size_t kind = 0; kind < kKinds; ++kind) {
            Slot& slot = v->slots[kind];
            if (!slot.made() || !kindShown(static_cast<Kind>(kind))) continue;
            if (slot.scaled->preparedBox() == box || slot.asked == box) continue;
            slot.asked = box;
            // The picture's record goes along, so that nothing else can take its address meanwhile.
            scaling_.submit([this, id, kind, box, picture = slot.picture, indexed = slot.indexed, ruled = slot.ruled,
                             scaled = slot.scaled, identity = slot.identity()] {
                // A box the window has left already is not worth the pass.
                if (!(sharedBox() == box)) return;
                auto prepared = std::make_shared<ScaledPicture>(*scaled);
                prepared->prepare(box);
                std::shared_ptr<const ScaledPicture> done = std::move(prepared);
                scaling_.hand([this, id, kind, identity, done]() mutable {
                    Version* const version = versions_.versionOf(id);
                    if (version == nullptr || version->slots[kind].identity() != identity) {
                        letGoOffThread(std::move(done));
                        return;
                    }
                    letGoOffThread(std::move(version->slots[kind].scaled));
                    version->slots[kind].scaled = done;
                });
            });
        }
    }
}

// After every step and key: what the state now asks for.
void Window::advance() {
    versions_.startDiffusions(asked_.diffused);
    askFittedCopies();
    // A reload replaces the shown pictures once all are made, fitted copies too, so that no frame
    // shows a stand-in where the old picture stood finished.
    const auto fitted = [this](const Version& v) {
        for (size_t kind = 0; kind < kKinds; ++kind)
            if (v.slots[kind].made() && kindShown(static_cast<Kind>(kind)) &&
                !(v.slots[kind].scaled->preparedBox() == boxExtent()))
                return false;
        return true;
    };
    if (const std::optional<Replaced> before = versions_.replaceWhenReady(asked_.diffused, fitted)) {
        replaced(*before);
        askFittedCopies();
    }
    versions_.startWaitingLoads();
}

bool Window::poll() {
    const size_t steps = loading_.takeFinished() + scaling_.takeFinished() + saving_.takeFinished();
    advance();
    bool redraw = false;
    if (steps > 0) {
        for (const auto& view : views_) view->picturesChanged(state());
        redraw = true;
    }
    for (const auto& view : views_) redraw = view->takeFinished() > 0 || redraw;
    // A quarter being made counts its seconds.
    const Version& shown = versions_.shown();
    bool pending = false;
    for (const Quarter quarter : kQuarters)
        pending = pending || (quarterShown(quarter) && (shown.id != 0 || versions_.incoming().id != 0) &&
                              !shown.slots[kindOf(quarter)].made());
    if (pending && microsecondsSince(lastCount_) >= 500000) {
        lastCount_ = TimingClock::now();
        redraw = true;
    }
    return redraw;
}

bool Window::working() {
    if (loading_.busy() || scaling_.busy() || saving_.busy()) return true;
    return std::any_of(views_.begin(), views_.end(), [](const auto& view) { return view->working(); });
}

// ---- Saving ----

void Window::saveShown() {
    if (savingRunning_) return;
    const Version& shown = versions_.shown();
    std::vector<SavedPicture> pictures;
    // Pictures held as rules, made whole on the saving thread.
    std::vector<std::pair<size_t, std::shared_ptr<const RuledPicture>>> ruled;
    for (const Quarter quarter : kQuarters) {
        if (!quarterShown(quarter)) continue;
        SavedPicture own;
        bool taken = false;
        for (const auto& view : views_) {
            taken = view->saved(quarter, state(), own);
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
        if (slot.ruled) ruled.emplace_back(pictures.size(), slot.ruled);
        pictures.push_back(SavedPicture{kWhat[kind], slot.picture, slot.indexed, indexed});
    }
    if (pictures.empty()) {
        note_ = "nothing to save yet";
        return;
    }
    savingRunning_ = true;
    note_ = "saving...";
    saving_.submit([this, file = shown.file, pictures = std::move(pictures), ruled = std::move(ruled)]() mutable {
        SaveOutcome outcome;
        try {
            for (const auto& [at, picture] : ruled) pictures[at].picture = std::make_shared<const Image>(materialized(*picture));
            outcome = savePictures(".", file, pictures);
        } catch (const std::bad_alloc&) {
            outcome.line = "out of memory";
        }
        saving_.hand([this, outcome] {
            savingRunning_ = false;
            if (outcome.saved) {
                std::printf("%s\n", outcome.line.c_str());
                std::fflush(stdout);
            } else {
                std::fprintf(stderr, "colorquant: %s\n", outcome.line.c_str());
            }
            note_ = outcome.line;
        });
    });
}

// ---- Input ----

// '1': each picture pixel one screen pixel, the spot at the middle of what the box shows kept there.
void Window::showOneToOne() {
    const Extent picture = pictureExtent();
    const Extent box = boxExtent();
    const double scale = viewScale(view_, picture, box).value();
    const Extent shownSize = shownExtent(view_, picture, box);
    const double middleX =
        (static_cast<double>(view_.left) + static_cast<double>(std::min(box.width, shownSize.width)) / 2) / scale;
    const double middleY =
        (static_cast<double>(view_.bottom) + static_cast<double>(std::min(box.height, shownSize.height)) / 2) / scale;
    view_.fitted = false;
    view_.exponent = 0;
    view_.left = static_cast<int64_t>(middleX) - box.width / 2;
    view_.bottom = static_cast<int64_t>(middleY) - box.height / 2;
    clampView(view_, picture, box);
}

void Window::key(unsigned char key) {
    // A note stays until the next key.
    note_.clear();
    if (key == 'i') versions_.reload();
    if (key == 'd') asked_.reduced = true;
    if (key == 'r') asked_.reddened = true;
    if (key == 'a') asked_.adaptive = true;
    if (key == 'c') asked_.captions = !asked_.captions;
    if (key == 'f') asked_.diffused = !asked_.diffused;
    if (key == 'h' || key == '?') asked_.help = !asked_.help;
    if (key == '0') view_ = PictureView{};
    if (key == '1') showOneToOne();
    if (key == 's') saveShown();
    if (key == ' ') versions_.stepThroughFolder(true);
    if (key == backSpaceKey) versions_.stepThroughFolder(false);
    // The keys above are the window's; the views are asked for the others, in order.
    static constexpr std::string_view kOwnKeys = "idrafch?01s \b";
    if (kOwnKeys.find(static_cast<char>(key)) == std::string_view::npos)
        for (const auto& view : views_)
            if (view->key(key)) break;
    advance();
}

void Window::specialKey(SpecialKey key) {
    note_.clear();
    const Extent box = boxExtent();
    // The view moves a tenth of the box the way the arrow points: the picture the other way.
    const int64_t dx = key == SpecialKey::left ? box.width / 10 : key == SpecialKey::right ? -box.width / 10 : 0;
    const int64_t dy = key == SpecialKey::down ? box.height / 10 : key == SpecialKey::up ? -box.height / 10 : 0;
    if (dx != 0 || dy != 0) panView(view_, pictureExtent(), box, dx, dy);
    if (key == SpecialKey::help) asked_.help = !asked_.help;
}

// The pixel of the box under the pointer, from the lower-left corner of the box of the quarter
// the pointer is in; on the margin, the box pixel nearest to it.
void Window::boxPixelAt(int x, int y, int64_t& boxX, int64_t& boxY) const {
    const int32_t fromBottom = height_ - 1 - y;
    const Box box = quarterBox(quarterAt(x, fromBottom, width_, height_), width_, height_);
    boxX = std::clamp<int64_t>(x - box.left, 0, std::max(0, box.width - 1));
    boxY = std::clamp<int64_t>(fromBottom - box.bottom, 0, std::max(0, box.height - 1));
}

bool Window::wheel(int x, int y, bool up) {
    if (!wheelAt_) wheelAt_ = TimingClock::now();
    const Quarter under = quarterAt(x, height_ - 1 - y, width_, height_);
    for (const auto& view : views_)
        if (view->wheel(under, up ? 1 : -1)) return true;
    int64_t boxX = 0, boxY = 0;
    boxPixelAt(x, y, boxX, boxY);
    if (up) zoomIn(view_, pictureExtent(), boxExtent(), boxX, boxY);
    else zoomOut(view_, pictureExtent(), boxExtent(), boxX, boxY);
    return true;
}

void Window::leftButton(bool down, int x, int y) {
    dragging_ = down;
    dragX_ = x;
    dragY_ = y;
    dragQuarter_ = quarterAt(x, height_ - 1 - y, width_, height_);
}

bool Window::motion(int x, int y) {
    // With another button held (the middle one moves the loupe), the views follow the pointer.
    if (!dragging_) return pointer(x, y);
    // A view may take a drag that starts in its quarter (the cube turns); the toolkit counts y
    // downward, the views and the shared view upward.
    bool taken = false;
    for (const auto& view : views_) {
        taken = view->drag(dragQuarter_, x - dragX_, dragY_ - y);
        if (taken) break;
    }
    if (!taken) panView(view_, pictureExtent(), boxExtent(), x - dragX_, dragY_ - y);
    dragX_ = x;
    dragY_ = y;
    return true;
}

bool Window::pointer(int x, int y) {
    if (views_.empty()) return false;
    const int32_t fromBottom = height_ - 1 - y;
    const Quarter quarter = quarterAt(x, fromBottom, width_, height_);
    const Box box = quarterBox(quarter, width_, height_);
    bool redraw = false;
    for (const auto& view : views_) redraw = view->pointer(quarter, x - box.left, fromBottom - box.bottom, state()) || redraw;
    return redraw;
}

void Window::resize(int width, int height) {
    if (!resizedAt_) resizedAt_ = TimingClock::now();
    const Extent oldBox = boxExtent();
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    const Extent box = boxExtent();
    sharedBoxWidth_ = box.width;
    sharedBoxHeight_ = box.height;
    resizeView(view_, pictureExtent(), oldBox, box);
    askFittedCopies();
}

}  // namespace colorquant
