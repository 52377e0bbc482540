#include "viewer/palette_views.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "viewer/background_work.h"
#include "viewer/budget_captions.h"
#include "viewer/color_cube.h"
#include "viewer/cube_picture.h"
#include "viewer/curve_plot.h"
#include "viewer/drawing_choices.h"
#include "viewer/error_heat_map.h"
#include "viewer/indexed_picture.h"
#include "viewer/loupe.h"
#include "viewer/palette_budget.h"
#include "viewer/palette_strip.h"
#include "viewer/quality_curve.h"
#include "viewer/ruled_picture.h"
#include "viewer/run_together.h"
#include "viewer/scaled_picture.h"
#include "viewer/text_size.h"

namespace colorquant {

namespace {

// A picture this view shows in place of a quarter's, with its scaled copies.
struct ShownPicture {
    // One of the three.
    std::shared_ptr<const Image> picture;
    std::shared_ptr<const IndexedPicture> indexed;
    std::shared_ptr<const RuledPicture> ruled;
    // Const and replaced whole: keepPrepared prepares a copy and swaps the pointer, so the one
    // being painted does not change.
    std::shared_ptr<const ScaledPicture> scaled;
    // The box last asked for, so that repeated paints during one preparation do not queue it
    // again.
    Extent askedBox{};
};

// On a work thread: the picture ready for a box.
ShownPicture shownOf(std::shared_ptr<const Image> picture, std::shared_ptr<const IndexedPicture> indexed, Extent box,
                     std::shared_ptr<const RuledPicture> ruled = nullptr) {
    ShownPicture shown{std::move(picture), std::move(indexed), std::move(ruled), nullptr, box};
    auto scaled = std::make_shared<ScaledPicture>();
    if (shown.picture) scaled->reset(*shown.picture);
    else if (shown.indexed) scaled->reset(*shown.indexed);
    else scaled->reset(*shown.ruled);
    scaled->prepare(box);
    shown.scaled = std::move(scaled);
    return shown;
}

// The pixels of one palette entry of source as they are, the others dimmed (litPicture), made
// as each row is read: of source's own colors, or of plain's where plain is given. Two lit
// pictures of a large picture in RGB would be twice its bytes, for as long as a swatch is
// pointed at.
std::shared_ptr<const RuledPicture> litOf(std::shared_ptr<const IndexedPicture> source, size_t entry,
                                          std::shared_ptr<const Image> plain) {
    auto lit = std::make_shared<RuledPicture>();
    lit->width = source->width;
    lit->height = source->height;
    const Dimming dimmed(source->palette[entry]);
    lit->row = [source = std::move(source), entry, plain = std::move(plain), dimmed](int64_t y, int64_t x, int64_t count,
                                                                                     Pixel* out) {
        const size_t start = static_cast<size_t>(y) * static_cast<size_t>(source->width) + static_cast<size_t>(x);
        const uint8_t* const indices = source->indices.data() + start;
        const Pixel* const colors = plain ? plain->pixels.data() + start : nullptr;
        for (int64_t i = 0; i < count; ++i) {
            const Pixel p = colors != nullptr ? colors[i] : source->palette[indices[i]];
            out[i] = indices[i] == entry ? p : dimmed(p);
        }
    };
    return lit;
}

// The two palette quarters at a budget, the lower right's palette by maker, both drawn by dithering.
struct BudgetKey {
    uint64_t version = 0;
    int budget = kStartBudget;
    GridLevels levels = GridLevels::cut;
    Dithering dithering = Dithering::none;
    PaletteMaker maker = PaletteMaker::colorquant;
    friend bool operator==(const BudgetKey&, const BudgetKey&) = default;
};

// What 's' calls a dithering in a file's name ("-diffused" for Floyd-Steinberg, as 'f' saves).
const char* fileWordOf(Dithering dithering) {
    switch (dithering) {
        case Dithering::none: return "";
        case Dithering::bayer4: return "-bayer4";
        case Dithering::bayer8: return "-bayer8";
        case Dithering::floydSteinberg: return "-diffused";
        case Dithering::atkinson: return "-atkinson";
        case Dithering::jarvisJudiceNinke: return "-jjn";
        case Dithering::blueNoise: return "-blue-noise";
    }
    return "";
}

const char* fileWordOf(PaletteMaker maker) {
    switch (maker) {
        case PaletteMaker::colorquant: return "adaptive";
        case PaletteMaker::popularity: return "popularity";
        case PaletteMaker::medianCut: return "median-cut";
        case PaletteMaker::octree: return "octree";
        case PaletteMaker::kMeans: return "k-means";
    }
    return "adaptive";
}

// The quarter across the window from another: where the loupe stands, away from the pointer.
Quarter across(Quarter quarter) {
    switch (quarter) {
        case Quarter::plain: return Quarter::adaptive;
        case Quarter::reduced: return Quarter::reddened;
        case Quarter::reddened: return Quarter::reduced;
        case Quarter::adaptive: return Quarter::plain;
    }
    return Quarter::adaptive;
}

// Both sides come from one job under one key, so the two quarters change budget together.
struct BudgetPictures {
    ShownPicture grid, adaptive;
};

// Measured after the pictures show, so that a step waits for its pictures alone.
struct BudgetFigures {
    std::string grid, adaptive;
};

// A palette quarter's picture under another view: the heat map, or the swatch's pixels lit.
// Keys hold what they are made from, so that no other picture can take its address meanwhile.
struct DerivedKey {
    std::shared_ptr<const void> source;  // the picture it is made from
    size_t entry = 0;                    // the lit palette entry
    friend bool operator==(const DerivedKey&, const DerivedKey&) = default;
};

// The caption is made in the same job as the picture, so the two cannot disagree. A heat map
// leaves plain empty.
struct Derived {
    ShownPicture picture;
    ShownPicture plain;  // the plain picture lit alike, for a swatch
    std::string figures;
};

// One thing made on the work thread for a key: asked for once per key, the latest kept.
template <typename Key, typename Value>
struct Made {
    // Runs ahead of madeFor while a job is under way. After a failed job it stays set, so the same
    // key is not tried again at each paint.
    std::optional<Key> asked;
    // The key that value belongs to. Both stay as they were until the next result arrives, which
    // lets budgetNow go on showing the old pictures.
    std::optional<Key> madeFor;
    std::shared_ptr<const Value> value;
    // Read by the work thread: a job whose generation is not the latest is not worth running.
    std::shared_ptr<std::atomic<uint64_t>> generation = std::make_shared<std::atomic<uint64_t>>(0);

    bool ready(const Key& key) const { return value && madeFor == key; }
    // Lets go of what was made and asked for; a job under way for it is dropped.
    void forget() {
        asked.reset();
        madeFor.reset();
        value.reset();
        // A job still waiting sees the new number and returns at once; one already running
        // finishes, and its result is dropped because asked is empty.
        ++*generation;
    }
};

bool isPaletteQuarter(Quarter quarter) { return quarter == Quarter::reduced || quarter == Quarter::adaptive; }
// Any quarter but the reduced one gives 1, so callers must have ruled out the plain and reddened
// quarters first.
size_t sideOf(Quarter quarter) { return quarter == Quarter::reduced ? 0 : 1; }

class PaletteViews final : public QuarterView {
public:

    bool paintBox(Quarter quarter, Extent box, const WindowState& state, Image& out) override {
        box_ = box;
        followDiffusion(state);
        if (loupe_ != 0 && quarter == across(pointerQuarter_)) {
            paintLoupe(box, state, out);
            return true;
        }
        // The cube and the curve are asked for by their own keys: they take the lower-right
        // box whether or not 'a' has shown the adaptive picture there.
        if (quarter == Quarter::adaptive && cube_) {
            paintCube(box, state, out);
            if (shownQuarter(quarter, state)) paintStrip(quarter, box, state, out);
            return true;
        }
        if (quarter == Quarter::adaptive && plot_) {
            followCurve(state);
            const CurvePlot plot = renderCurvePlot(points_, budgetColors_, static_cast<int32_t>(box.width),
                                                   static_cast<int32_t>(box.height),
                                                   PlotFont{boxLetterWidth(state.windowHeight), boxLineHeight(state.windowHeight)},
                                                   maker_ == PaletteMaker::colorquant ? "adaptive" : nameOf(maker_));
            out = plot.pixels;
            plotLabels_ = plot.labels;
            return true;
        }
        // The reddened quarter is no palette quarter: it keeps its picture under every view.
        if (!shownQuarter(quarter, state) || quarter == Quarter::reddened) return false;
        const ShownPicture* picture = nullptr;
        std::shared_ptr<const void> owner;
        if (quarter == Quarter::plain) {
            const Derived* lit = litNow(state);
            if (lit == nullptr) return false;
            picture = &lit->plain;
            owner = lit_.value;
        } else if (const Derived* lit = litNow(state); lit != nullptr && hovered_->quarter == quarter) {
            picture = &lit->picture;
            owner = lit_.value;
        } else if (errors_) {
            const Derived* map = heatNow(quarter, state);
            if (map == nullptr) return false;
            picture = &map->picture;
            owner = heat_[sideOf(quarter)].value;
        } else if (!isDefaultBudget()) {
            // Until the budget's pictures are made the last made stay, or the window's own.
            const BudgetPictures* made = budgetNow(state);
            if (made == nullptr) return false;
            picture = quarter == Quarter::reduced ? &made->grid : &made->adaptive;
            owner = budget_.value;
        } else {
            return false;
        }
        keepPrepared(*const_cast<ShownPicture*>(picture), std::move(owner), box);
        picture->scaled->copyShownPart(state.view, box, out);
        if (isPaletteQuarter(quarter)) paintStrip(quarter, box, state, out);
        return true;
    }

    void paintOver(Quarter quarter, Extent box, const WindowState& state, Image& pixels) override {
        if (isPaletteQuarter(quarter)) paintStrip(quarter, box, state, pixels);
    }

    std::string figures(Quarter quarter, const WindowState& state) override {
        followDiffusion(state);
        if (loupe_ != 0 && quarter == across(pointerQuarter_))
            return "loupe " + std::to_string(loupe_) + "\u00d7 at " + std::to_string(loupeSpot_.x) + ", " +
                   std::to_string(loupeSpot_.y) + " of the picture";
        if (!isPaletteQuarter(quarter)) return "";
        if (hovered_ && hovered_->quarter == quarter) {
            const Derived* lit = litNow(state);
            return lit != nullptr ? lit->figures : "lighting the swatch's pixels...";
        }
        if (quarter == Quarter::adaptive && cube_)
            return "cube: " + std::to_string(cubePoints_.value ? cubePoints_.value->size() : 0) + " colors sampled, " +
                   std::to_string(cubePaletteSize(state)) + " palette colors";
        if (quarter == Quarter::adaptive && plot_)
            return "PSNR by budget, " + std::to_string(points_.size()) + " of 8 done";
        if (errors_) {
            const Derived* map = heatNow(quarter, state);
            return map != nullptr ? map->figures : "measuring the error...";
        }
        if (isPaletteQuarter(quarter) && !isDefaultBudget()) {
            const BudgetPictures* made = budgetNow(state);
            if (made == nullptr || !budget_.madeFor || !(*budget_.madeFor == budgetKey(state)))
                return std::to_string(budgetColors_) + ": making...";
            const BudgetFigures* figures = budgetFiguresNow(state);
            if (figures == nullptr) return std::to_string(budgetColors_) + ": measuring...";
            return quarter == Quarter::reduced ? figures->grid : figures->adaptive;
        }
        return "";
    }

    bool key(unsigned char key) override {
        switch (key) {
            case '+':
            case '=': budgetColors_ = doubledBudget(budgetColors_); break;
            case '-': budgetColors_ = halvedBudget(budgetColors_); break;
            case 'm': levels_ = levels_ == GridLevels::cut ? GridLevels::middle : GridLevels::cut; break;
            case 'p':
                strip_ = !strip_;
                hovered_.reset();
                lit_.forget();
                break;
            case 'e':
                errors_ = !errors_;
                // Two maps of a large picture are not worth keeping hidden: 'e' again remakes them.
                if (!errors_)
                    for (auto& made : heat_) made.forget();
                break;
            case 'g':
                plot_ = !plot_;
                cube_ = false;
                break;
            case 'v':
                cube_ = !cube_;
                plot_ = false;
                break;
            case 'k': maker_ = nextMaker(maker_); break;
            case 'o': dithering_ = nextDithering(ditheringShown()); break;
            case 'l': loupe_ = loupe_ == 0 ? kLoupeMagnifications[0] : loupe_ == kLoupeMagnifications[0] ? kLoupeMagnifications[1] : 0; break;
            default: return false;
        }
        return true;
    }

    bool pointer(Quarter quarter, int64_t x, int64_t y, const WindowState& state) override {
        bool moved = false;
        if (loupe_ != 0) {
            // The spot under the pointer, in whichever quarter it is: the view is shared.
            const std::shared_ptr<const Image> plain = plainOf(state);
            const Extent picture = plain ? Extent{plain->width, plain->height} : Extent{};
            const Spot spot = spotUnder(state.view, picture, box_, std::clamp<int64_t>(x, 0, std::max<int64_t>(box_.width - 1, 0)),
                                        std::clamp<int64_t>(y, 0, std::max<int64_t>(box_.height - 1, 0)));
            moved = !(spot == loupeSpot_) || quarter != pointerQuarter_;
            loupeSpot_ = spot;
            pointerQuarter_ = quarter;
        }
        std::optional<Hover> now;
        if (strip_ && isPaletteQuarter(quarter) && shownQuarter(quarter, state) && y >= 0 && y < stripHeight(box_) &&
            !(quarter == Quarter::adaptive && plot_)) {
            const StripOf* strip = stripNow(quarter, state);
            if (strip != nullptr) {
                const int32_t height = std::min(stripHeight(box_), static_cast<int32_t>(box_.height));
                if (const std::optional<size_t> at =
                        swatchAt(strip->swatches, static_cast<int32_t>(x), static_cast<int32_t>(y), height))
                    now = Hover{quarter, strip->swatches[*at].entry};
            }
        }
        const bool changed = !(now == hovered_);
        hovered_ = now;
        // The two lit pictures are full size in RGB: kept only while a swatch is pointed at.
        if (!hovered_) lit_.forget();
        return changed || moved;
    }

    // Another version shown: what was made of the last one goes, and so does its curve.
    void picturesChanged(const WindowState& state) override {
        // The same version keeps everything made so far. Forgetting also releases the old
        // pictures, which keys and values would otherwise hold in memory.
        if (state.shown.id == version_) return;
        version_ = state.shown.id;
        budget_.forget();
        budgetFigures_.forget();
        for (auto& made : heat_) made.forget();
        for (auto& made : strips_) made.forget();
        lit_.forget();
        cubePoints_.forget();
        stopCurve();
    }

    std::vector<BoxText> texts(Quarter quarter, Extent, const WindowState&) override {
        std::vector<BoxText> words;
        if (quarter != Quarter::adaptive) return words;
        // The labels were stored by the last paintBox and fit that drawing only. plot_ and cube_
        // are not both set, since each key clears the other.
        if (plot_)
            for (const PlotLabel& label : plotLabels_) words.push_back(BoxText{label.text, label.x, label.y, Pixel(0, 0, 0)});
        if (cube_)
            for (const CubeLabel& label : cubeLabels_)
                words.push_back(BoxText{std::string(1, label.name), label.x, label.y, Pixel(255, 255, 255)});
        return words;
    }

    bool drag(Quarter quarter, int32_t dx, int32_t dy) override {
        if (quarter != Quarter::adaptive || !cube_) return false;
        // Only the view turns; the sampled points are kept and drawn from the new angle at the
        // next paint.
        turnCube(cubeView_, dx, dy);
        return true;
    }

    bool saved(Quarter quarter, const WindowState& state, SavedPicture& out) override {
        if (!isPaletteQuarter(quarter) || isDefaultBudget()) return false;
        const std::shared_ptr<const IndexedPicture> picture = quarterIndexed(quarter, state);
        if (!picture) return false;
        // "grid-16", "grid-16-middle-diffused", "adaptive-16"; the adaptive ones as indexed PNG.
        const bool grid = quarter == Quarter::reduced;
        out.what = std::string(grid ? "grid" : fileWordOf(maker_)) + "-" + std::to_string(budgetColors_) +
                   (grid && levels_ == GridLevels::middle ? "-middle" : "") + fileWordOf(ditheringShown());
        out.picture = nullptr;
        out.indexed = picture;
        out.asPalette = !grid;
        return true;
    }

    bool wheel(Quarter quarter, int steps) override {
        if (quarter != Quarter::adaptive || !cube_) return false;
        bringCubeNearer(cubeView_, steps);
        return true;
    }

    size_t takeFinished() override {
        size_t steps = work_.takeFinished();
        if (curve_) {
            for (const CurvePoint& point : curve_->takeFinished()) {
                points_.push_back(point);
                ++steps;
            }
        }
        return steps;
    }

    bool working() override { return work_.busy() || (curve_ && !curve_->finished()); }

private:
    struct Hover {
        Quarter quarter;
        size_t entry;
        friend bool operator==(const Hover&, const Hover&) = default;
    };
    struct StripOf {
        std::vector<Pixel> palette;
        std::vector<uint64_t> counts;
        std::vector<Swatch> swatches;  // for the box width asked
    };
    struct StripKey {
        std::shared_ptr<const void> source;
        int32_t width = 0;
        friend bool operator==(const StripKey&, const StripKey&) = default;
    };
    struct CubeKey {
        std::shared_ptr<const void> source;
        friend bool operator==(const CubeKey&, const CubeKey&) = default;
    };
    struct CurveKey {
        std::shared_ptr<const void> source;
        GridLevels levels = GridLevels::cut;
        PaletteMaker maker = PaletteMaker::colorquant;
        friend bool operator==(const CurveKey&, const CurveKey&) = default;
    };

    // Asks for value of key to be made by make on the work thread, unless it is made or asked.
    template <typename Key, typename Value>
    void ensure(Made<Key, Value>& made, const Key& key, std::function<std::shared_ptr<const Value>()> make) {
        if (made.asked == key) return;
        made.asked = key;
        const uint64_t generation = ++*made.generation;
        work_.submit([this, &made, key, generation, latest = made.generation, make = std::move(make)] {
            if (latest->load() != generation) return;
            std::shared_ptr<const Value> value;
            try {
                value = make();
            } catch (const std::bad_alloc&) {
                std::fputs("colorquant: out of memory for a view of the palette\n", stderr);
            }
            work_.hand([&made, key, value] {
                if (!value || !(made.asked == key)) return;
                made.value = value;
                made.madeFor = key;
            });
        });
    }

    static bool shownQuarter(Quarter quarter, const WindowState& state) {
        switch (quarter) {
            case Quarter::plain: return true;
            case Quarter::reduced: return state.asked.reduced;
            case Quarter::reddened: return state.asked.reddened;
            case Quarter::adaptive: return state.asked.adaptive;
        }
        return false;
    }

    // The window's own pictures: the first budget and levels, colorquant's palette, and each
    // pixel in its nearest color or, after 'f', diffused.
    bool isDefaultBudget() const {
        return budgetColors_ == kStartBudget && levels_ == GridLevels::cut && maker_ == PaletteMaker::colorquant &&
               dithering_ == Dithering::none;
    }
    // 'o' chooses a dithering; without one, 'f' chooses between none and Floyd-Steinberg.
    Dithering ditheringShown() const {
        if (dithering_ != Dithering::none) return dithering_;
        return diffusedSeen_ ? Dithering::floydSteinberg : Dithering::none;
    }
    // 'f' is the window's key: each press sets the drawing to none or Floyd-Steinberg, whatever
    // 'o' had chosen.
    void followDiffusion(const WindowState& state) {
        if (state.asked.diffused == diffusedSeen_) return;
        diffusedSeen_ = state.asked.diffused;
        dithering_ = Dithering::none;
    }
    BudgetKey budgetKey(const WindowState& state) const {
        return BudgetKey{state.shown.id, budgetColors_, levels_, ditheringShown(), maker_};
    }

    size_t cubePaletteSize(const WindowState& state) {
        const std::shared_ptr<const IndexedPicture> adaptive = quarterIndexed(Quarter::adaptive, state);
        return adaptive ? adaptive->palette.size() : 0;
    }

    static std::shared_ptr<const Image> plainOf(const WindowState& state) { return state.shown.slots[kPlain].picture; }

    // The picture a palette quarter shows now, as indices, and the side's palette.
    std::shared_ptr<const IndexedPicture> quarterIndexed(Quarter quarter, const WindowState& state) {
        if (!isDefaultBudget()) {
            const BudgetPictures* made = budgetNow(state);
            // Stricter than budgetNow: the pictures of an earlier step count as none. madeFor can
            // be read without a check because it is set together with value.
            if (made == nullptr || !(*budget_.madeFor == budgetKey(state))) return nullptr;
            return quarter == Quarter::reduced ? made->grid.indexed : made->adaptive.indexed;
        }
        const bool diffused = state.asked.diffused;
        const Kind kind = quarter == Quarter::reduced ? (diffused ? kReducedDiffused : kReduced)
                                                      : (diffused ? kAdaptiveDiffused : kAdaptive);
        return state.shown.slots[kind].indexed;
    }

    // The pictures of the budget asked for, asked for here where they are not made; the last
    // made while the next is under way, so that a step keeps the view.
    const BudgetPictures* budgetNow(const WindowState& state) {
        const std::shared_ptr<const Image> plain = plainOf(state);
        if (!plain || isDefaultBudget()) return nullptr;
        const BudgetKey key = budgetKey(state);
        const Extent box = box_;
        ensure<BudgetKey, BudgetPictures>(budget_, key, [plain, key, box] {
            auto made = std::make_shared<BudgetPictures>();
            runTogether<2>({[&] {
                                made->grid = shownOf(nullptr, std::make_shared<const IndexedPicture>(
                                                                  gridDrawn(*plain, key.budget, key.levels, key.dithering)),
                                                     box);
                            },
                            [&] {
                                made->adaptive = shownOf(nullptr, std::make_shared<const IndexedPicture>(
                                                                      makerDrawn(*plain, key.budget, key.maker, key.dithering)),
                                                         box);
                            }});
            return std::shared_ptr<const BudgetPictures>(std::move(made));
        });
        if (!budget_.value || budget_.madeFor->version != state.shown.id) return nullptr;
        return budget_.value.get();
    }

    // The captions' figures of the budget shown, once its pictures are made.
    const BudgetFigures* budgetFiguresNow(const WindowState& state) {
        const std::shared_ptr<const Image> plain = plainOf(state);
        const BudgetKey key = budgetKey(state);
        if (!plain || !budget_.ready(key)) return nullptr;
        ensure<BudgetKey, BudgetFigures>(budgetFigures_, key, [plain, key, made = budget_.value] {
            auto figures = std::make_shared<BudgetFigures>();
            runTogether<2>({[&] {
                                figures->grid =
                                    classicDrawing(key.dithering)
                                        ? gridDrawnCaption(expanded(*made->grid.indexed), *plain, key.budget, key.levels,
                                                           key.dithering)
                                        : gridCaption(*made->grid.indexed, *plain, key.budget, key.levels,
                                                      key.dithering == Dithering::floydSteinberg);
                            },
                            [&] {
                                figures->adaptive =
                                    classicDrawing(key.dithering) || key.maker != PaletteMaker::colorquant
                                        ? makerDrawnCaption(expanded(*made->adaptive.indexed), *plain, key.budget, key.maker,
                                                            key.dithering)
                                        : adaptiveCaption(*made->adaptive.indexed, *plain, key.budget,
                                                          key.dithering == Dithering::floydSteinberg);
                            }});
            return std::shared_ptr<const BudgetFigures>(std::move(figures));
        });
        return budgetFigures_.ready(key) ? budgetFigures_.value.get() : nullptr;
    }

    const Derived* heatNow(Quarter quarter, const WindowState& state) {
        const std::shared_ptr<const Image> plain = plainOf(state);
        const std::shared_ptr<const IndexedPicture> source = quarterIndexed(quarter, state);
        if (!plain || !source) return nullptr;
        Made<DerivedKey, Derived>& heat = heat_[sideOf(quarter)];
        const DerivedKey key{source, 0};
        const Extent box = box_;
        ensure<DerivedKey, Derived>(heat, key, [plain, source, box] {
            auto made = std::make_shared<Derived>();
            const int scale = heatScale(*source, *plain);
            made->picture = shownOf(nullptr, nullptr, box, heatRuled(source, plain, scale));
            made->figures = heatCaption(scale);
            return std::shared_ptr<const Derived>(std::move(made));
        });
        return heat.ready(key) ? heat.value.get() : nullptr;
    }

    const StripOf* stripNow(Quarter quarter, const WindowState& state) {
        const std::shared_ptr<const IndexedPicture> source = quarterIndexed(quarter, state);
        if (!source) return nullptr;
        Made<StripKey, StripOf>& strip = strips_[sideOf(quarter)];
        // stripSwatches takes a 32-bit width, so a wider box is cut to the largest such value.
        const StripKey key{source, box_.width > INT32_MAX ? INT32_MAX : static_cast<int32_t>(box_.width)};
        ensure<StripKey, StripOf>(strip, key, [source, key] {
            auto made = std::make_shared<StripOf>();
            made->palette = source->palette;
            made->counts = paletteCounts(source->indices, source->palette.size());
            made->swatches = stripSwatches(made->palette, made->counts, key.width);
            return std::shared_ptr<const StripOf>(std::move(made));
        });
        return strip.ready(key) ? strip.value.get() : nullptr;
    }

    const Derived* litNow(const WindowState& state) {
        if (!strip_ || !hovered_) return nullptr;
        const std::shared_ptr<const Image> plain = plainOf(state);
        const std::shared_ptr<const IndexedPicture> source = quarterIndexed(hovered_->quarter, state);
        if (!plain || !source || hovered_->entry >= source->palette.size()) return nullptr;
        const DerivedKey key{source, hovered_->entry};
        const Extent box = box_;
        ensure<DerivedKey, Derived>(lit_, key, [plain, source, key, box] {
            auto made = std::make_shared<Derived>();
            const Pixel color = source->palette[key.entry];
            const auto count = static_cast<uint64_t>(
                std::count(source->indices.begin(), source->indices.end(), static_cast<uint8_t>(key.entry)));
            made->picture = shownOf(nullptr, nullptr, box, litOf(source, key.entry, nullptr));
            made->plain = shownOf(nullptr, nullptr, box, litOf(source, key.entry, plain));
            made->figures = swatchCaption(color, count, source->indices.size());
            return std::shared_ptr<const Derived>(std::move(made));
        });
        return lit_.ready(key) ? lit_.value.get() : nullptr;
    }

    // A twelfth of the box within 8 to 40 rows: 270 gives 22, 60 gives 8 and 600 gives 40. pointer
    // uses it too, so the rows that react match the rows drawn.
    int32_t stripHeight(Extent box) const { return static_cast<int32_t>(std::clamp<int64_t>(box.height / 12, 8, 40)); }

    // The strip along the bottom of a palette quarter's box.
    void paintStrip(Quarter quarter, Extent box, const WindowState& state, Image& pixels) {
        if (!strip_ || pixels.width <= 0) return;
        const StripOf* strip = stripNow(quarter, state);
        if (strip == nullptr) return;
        std::optional<size_t> lit;
        // Searched by entry because swatches are ordered by luma. An entry too rare for a column
        // has no swatch, and then none is framed.
        if (hovered_ && hovered_->quarter == quarter)
            for (size_t s = 0; s < strip->swatches.size(); ++s)
                if (strip->swatches[s].entry == hovered_->entry) lit = s;
        // The strip spans the box, over the bottom of the picture, whatever the picture's width.
        const auto width = static_cast<int32_t>(box.width);
        // A box lower than the 8 row minimum gets a strip of its own height.
        const int32_t height = std::min(stripHeight(box), static_cast<int32_t>(box.height));
        // Rows are copied to the same x and y, so a smaller picture stays at the bottom left and
        // white fills the rest.
        if (pixels.width < width || pixels.height < height) {
            Image wider;
            wider.width = std::max(pixels.width, width);
            wider.height = std::max(pixels.height, height);
            wider.pixels.assign(static_cast<size_t>(wider.width) * static_cast<size_t>(wider.height), Pixel(255, 255, 255));
            for (int32_t y = 0; y < pixels.height; ++y)
                std::copy_n(pixels.pixels.begin() + static_cast<ptrdiff_t>(y) * pixels.width, pixels.width,
                            wider.pixels.begin() + static_cast<ptrdiff_t>(y) * wider.width);
            pixels = std::move(wider);
        }
        const Image drawn = stripPicture(strip->swatches, strip->palette, width, height, lit);
        // Row 0 is the bottom row. The two pictures may differ in width, so each row is found with
        // its own picture's stride.
        for (int32_t y = 0; y < height; ++y)
            std::copy_n(drawn.pixels.begin() + static_cast<ptrdiff_t>(y) * width, width,
                        pixels.pixels.begin() + static_cast<ptrdiff_t>(y) * pixels.width);
    }

    void stopCurve() {
        // The thread only owns the old curve and destroys it on ending, so any wait for its work
        // falls there and not on the window.
        if (curve_) std::thread([old = std::move(curve_)] {}).detach();
        curve_.reset();
        curveFor_.reset();
        points_.clear();
    }

    // The curve of the shown picture at the grid's levels, started anew when either changes;
    // the one it replaces stops on a thread of its own, which may wait a budget's work for it.
    void followCurve(const WindowState& state) {
        const std::shared_ptr<const Image> plain = plainOf(state);
        if (!plain) return;
        const CurveKey key{plain, levels_, maker_};
        if (curveFor_ == key) return;
        stopCurve();
        curveFor_ = key;
        try {
            curve_ = std::make_unique<QualityCurve>(plain, levels_, std::function<void()>{}, maker_);
        } catch (const std::exception&) {
            std::fputs("colorquant: cannot start the quality curve\n", stderr);
        }
    }

    void paintCube(Extent box, const WindowState& state, Image& out) {
        const std::shared_ptr<const Image> plain = plainOf(state);
        CubeScene scene;
        if (plain) {
            const CubeKey key{plain};
            ensure<CubeKey, std::vector<CubePoint>>(cubePoints_, key, [plain] {
                return std::make_shared<const std::vector<CubePoint>>(sampleCubeColors(*plain));
            });
            if (cubePoints_.ready(key)) scene.points = *cubePoints_.value;
        }
        const std::shared_ptr<const IndexedPicture> adaptive = quarterIndexed(Quarter::adaptive, state);
        if (adaptive) scene.palette = adaptive->palette;
        scene.grid = gridPalette(gridBitsFor(budgetColors_), levels_);
        // A swatch under the pointer, of either strip, lights the points its color took.
        const std::shared_ptr<const IndexedPicture> hoveredSide =
            hovered_ ? quarterIndexed(hovered_->quarter, state) : nullptr;
        if (hoveredSide) {
            scene.lit.resize(scene.points.size());
            for (size_t i = 0; i < scene.points.size(); ++i) {
                const uint32_t pixel = scene.points[i].pixel;
                scene.lit[i] = static_cast<uint8_t>(pixel < hoveredSide->indices.size() &&
                                                    hoveredSide->indices[pixel] == hovered_->entry);
            }
        }
        cubeLabels_ = drawCubePicture(scene, cubeView_, static_cast<int32_t>(box.width), static_cast<int32_t>(box.height), out,
                                      depths_, boxLetterWidth(state.windowHeight), boxLineHeight(state.windowHeight));
    }

    // A picture shown in a box it was not prepared for has its fitted copy made for that box;
    // owner holds the picture's record until the copy is in place.
    void keepPrepared(ShownPicture& picture, std::shared_ptr<const void> owner, Extent box) {
        if (picture.scaled->preparedBox() == box || picture.askedBox == box) return;
        picture.askedBox = box;
        std::shared_ptr<const ScaledPicture>* slot = &picture.scaled;
        work_.submit([this, slot, box, owner, copy = picture.scaled] {
            auto prepared = std::make_shared<ScaledPicture>(*copy);
            prepared->prepare(box);
            std::shared_ptr<const ScaledPicture> done = std::move(prepared);
            work_.hand([slot, owner, copy, done] {
                // Only where the slot still holds the copy this was made from.
                if (*slot == copy) *slot = done;
            });
        });
    }

    // The ditherings 'f' does not give, whose captions name them.
    static bool classicDrawing(Dithering dithering) {
        return dithering != Dithering::none && dithering != Dithering::floydSteinberg;
    }

    // The loupe's inset in the box: the four quarters' pictures at the spot, on white.
    void paintLoupe(Extent box, const WindowState& state, Image& out) {
        const std::shared_ptr<const Image> plain = plainOf(state);
        const int32_t side = static_cast<int32_t>(std::min(box.width, box.height));
        const int32_t panel = std::max(0, (side - 3 * kLoupeBorderWidth) / 2) / loupe_ * loupe_;
        const std::shared_ptr<const IndexedPicture> reduced =
            shownQuarter(Quarter::reduced, state) ? quarterIndexed(Quarter::reduced, state) : nullptr;
        const std::shared_ptr<const IndexedPicture> adaptive =
            shownQuarter(Quarter::adaptive, state) ? quarterIndexed(Quarter::adaptive, state) : nullptr;
        const RuledPicture* reddened =
            shownQuarter(Quarter::reddened, state) ? state.shown.slots[kReddened].ruled.get() : nullptr;
        const Extent picture = plain ? Extent{plain->width, plain->height} : Extent{};
        const Image inset = loupeInset({LoupePicture{plain.get()}, LoupePicture{nullptr, reduced.get()},
                                        LoupePicture{nullptr, nullptr, reddened}, LoupePicture{nullptr, adaptive.get()}},
                                       picture, loupeSpot_, loupe_, panel);
        out.width = static_cast<int32_t>(box.width);
        out.height = static_cast<int32_t>(box.height);
        out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), Pixel(255, 255, 255));
        // Standing on the box's lower-left corner, as the pictures do.
        for (int32_t y = 0; y < inset.height && y < out.height; ++y)
            std::copy_n(inset.pixels.begin() + static_cast<ptrdiff_t>(y) * inset.width, std::min(inset.width, out.width),
                        out.pixels.begin() + static_cast<ptrdiff_t>(y) * out.width);
    }

    BackgroundWork work_;
    // A stand-by size for work asked for before the first paintBox stores the real one.
    Extent box_{360, 270};
    uint64_t version_ = 0;

    int budgetColors_ = kStartBudget;
    GridLevels levels_ = GridLevels::cut;
    bool strip_ = false, errors_ = false, plot_ = false, cube_ = false;
    std::optional<Hover> hovered_;
    PaletteMaker maker_ = PaletteMaker::colorquant;
    Dithering dithering_ = Dithering::none;  // none: as 'f' says
    bool diffusedSeen_ = false;
    int loupe_ = 0;  // its magnification, 0 while it is off
    Spot loupeSpot_;
    Quarter pointerQuarter_ = Quarter::plain;

    Made<BudgetKey, BudgetPictures> budget_;
    Made<BudgetKey, BudgetFigures> budgetFigures_;
    // One for each palette quarter, indexed by sideOf, so making one side's map does not displace
    // the other's.
    std::array<Made<DerivedKey, Derived>, 2> heat_;
    std::array<Made<StripKey, StripOf>, 2> strips_;
    Made<DerivedKey, Derived> lit_;
    Made<CubeKey, std::vector<CubePoint>> cubePoints_;

    // Null until the plot is first shown, after stopCurve, or when the curve could not be started;
    // poll checks for that.
    std::unique_ptr<QualityCurve> curve_;
    std::optional<CurveKey> curveFor_;
    std::vector<CurvePoint> points_;
    // Filled while painting and read by texts, like cubeLabels_ below.
    std::vector<PlotLabel> plotLabels_;

    CubeView cubeView_;
    std::vector<float> depths_;
    std::array<CubeLabel, 3> cubeLabels_{};
};

}  // namespace

// The timer callback serves the view constructed last, since each constructor overwrites
// instance_.
std::unique_ptr<QuarterView> makePaletteViews() { return std::make_unique<PaletteViews>(); }

}  // namespace colorquant
