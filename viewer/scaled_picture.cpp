/*
 * Serves the part of one picture that a box shows, at any scale, from a source held as RGB,
 * palette indices or a row rule. A reset points at the source and drops the old copies; prepare
 * then makes the fitted copy and the halvings, and prepareStandIn a rough fitted one.
 * copyShownPart chooses among these and the source itself, and hands the choice to helpers that
 * cut, repeat or resample rows into the caller's image. The first halving keeps only its size, so
 * its pixels are averaged from the source whenever they are shown.
 */
#include "viewer/scaled_picture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <type_traits>

#include "viewer/run_together.h"

namespace colorquant {

// Clearing preparedBox_ matters as much as dropping the copies: otherwise prepare would return
// early for a box of the same size and the new picture would have none. Resetting halvings_ gives
// up only this object's share, so a copy of this ScaledPicture keeps its own.
void ScaledPicture::reset(const Image& picture) {
    picture_ = &picture;
    indexed_ = nullptr;
    ruled_ = nullptr;
    preparedBox_ = Extent{};
    fitted_ = Image{};
    standInBox_ = Extent{};
    standIn_ = Image{};
    halvings_.reset();
    firstHalvingMade_ = false;
}

// The other two pointers must be nulled, because the methods test picture_ first, then indexed_,
// and take the rule when both are null.
void ScaledPicture::reset(const IndexedPicture& picture) {
    picture_ = nullptr;
    indexed_ = &picture;
    ruled_ = nullptr;
    preparedBox_ = Extent{};
    fitted_ = Image{};
    standInBox_ = Extent{};
    standIn_ = Image{};
    halvings_.reset();
    firstHalvingMade_ = false;
}

void ScaledPicture::reset(const RuledPicture& picture) {
    picture_ = nullptr;
    indexed_ = nullptr;
    ruled_ = &picture;
    preparedBox_ = Extent{};
    fitted_ = Image{};
    standInBox_ = Extent{};
    standIn_ = Image{};
    halvings_.reset();
    firstHalvingMade_ = false;
}

Extent ScaledPicture::size() const {
    if (picture_ != nullptr) return Extent{picture_->width, picture_->height};
    if (indexed_ != nullptr) return Extent{indexed_->width, indexed_->height};
    if (ruled_ != nullptr) return Extent{ruled_->width, ruled_->height};
    return Extent{};
}

void ScaledPicture::prepare(Extent box) {
    if (!hasPicture() || box == preparedBox_) return;
    preparedBox_ = box;
    const Extent size = this->size();
    const Scale fit = fittedScale(size, box);
    // Picks the averaging overload for the kind of source; the result is RGB in each case.
    const auto shrunk = [this](Scale scale) {
        return picture_ != nullptr ? areaAveraged(*picture_, scale)
               : indexed_ != nullptr ? areaAveraged(*indexed_, scale)
                                     : areaAveraged(*ruled_, scale);
    };
    // runTogether rethrows only once both pieces have ended, so the handler below changes the
    // copies while no thread is writing them. An RGB picture whose fit equals the default Scale
    // gets no fitted copy, since copyShownPart can read the picture directly.
    try {
        // Each of the two reads the whole picture: side by side where a second core is free, as
        // when a budget step's grid is done long before its adaptive picture.
        runTogether<2>({[&] { fitted_ = fit == Scale{} && picture_ != nullptr ? Image{} : shrunk(fit); },
                        [&] {
                            // Every halving down to one pixel: together a third of the picture,
                            // and no resize of the window needs another pass over it.
                            int32_t needed = 0;
                            while (needed < 31 && ((size.width >> needed) > 1 || (size.height >> needed) > 1)) ++needed;
                            // needed depends on the picture and not on the box: 1000 x 600 gives
                            // 9, as 1000 >> 8 is 3 and 1000 >> 9 is 1. So a later box finds the
                            // halvings already there. When they are missing, a new vector is built
                            // and never an old one altered, because other copies of this object
                            // may share it.
                            if (!halvings_ || halvings_->size() < static_cast<size_t>(needed)) {
                                std::vector<Image> copies = picture_ != nullptr   ? halvedCopies(*picture_, needed)
                                                            : indexed_ != nullptr ? halvedCopies(*indexed_, needed)
                                                                                  : halvedCopies(*ruled_, needed);
                                // Of a picture of at least 2 x 2, the first halving's blocks all
                                // lie inside it: each of its pixels is the mean of four.
                                firstHalvingMade_ = !copies.empty() && size.width >= 2 && size.height >= 2;
                                // Assigning a fresh vector gives the memory back, which clear()
                                // would not. The width and height stay, for copyHalvedPart and
                                // copyStandIn to work from. It has to happen before the copies
                                // become const.
                                if (firstHalvingMade_) copies.front().pixels = std::vector<Pixel>();
                                halvings_ = std::make_shared<const std::vector<Image>>(std::move(copies));
                            }
                        }});
    } catch (const std::bad_alloc&) {
        // Without memory for the copies, the boxes show the picture itself, cut at their edges.
        fitted_ = Image{};
        // A null halvings_ also makes prepare try again when the box next changes size.
        halvings_.reset();
        firstHalvingMade_ = false;
    }
}

// Each call works on its own ScaledPicture, and each prepare splits in two again, so up to eight
// passes may run at once. Returns when all four are done.
void prepareTogether(std::array<ScaledPicture, 4>& pictures, Extent box) {
    runTogether<4>({[&] { pictures[0].prepare(box); }, [&] { pictures[1].prepare(box); },
                    [&] { pictures[2].prepare(box); }, [&] { pictures[3].prepare(box); }});
}

// Null tells copyShownPart to read the source itself: at exponent 0 and above, and where a copy
// was not made or its pixels were dropped.
const Image* ScaledPicture::copyFor(const PictureView& view) const {
    if (view.fitted) return fitted_.pixels.empty() ? nullptr : &fitted_;
    if (view.exponent >= 0) return nullptr;
    // Exponent -1 is entry 0 and exponent -3, an eighth of the size, is entry 2.
    const auto k = static_cast<size_t>(-view.exponent - 1);
    return halvings_ && k < halvings_->size() && !(*halvings_)[k].pixels.empty() ? &(*halvings_)[k] : nullptr;
}

// Reads the 2 x 2 block of source pixels behind each output pixel, with no bounds checks: the
// caller keeps y and x + count within the first halving's size, and firstHalvingMade_ vouches that
// the picture is at least 2 x 2.
void ScaledPicture::halvedRow(int64_t y, int64_t x, int64_t count, Pixel* out) const {
    const Extent size = this->size();
    const auto width = static_cast<size_t>(size.width);
    // In a picture 10 wide, row 3 and column 4 of the halving come from rows 6 and 7, columns 8
    // and 9: pixels 68, 69, 78 and 79.
    const size_t lower = static_cast<size_t>(2 * y) * width, upper = lower + width;
    const auto add = [](std::array<uint32_t, 3>& sum, const Pixel& p) {
        sum[0] += p.red;
        sum[1] += p.green;
        sum[2] += p.blue;
    };
    for (int64_t i = 0; i < count; ++i) {
        const auto column = static_cast<size_t>(2 * (x + i));
        // 32 bits leave ample room for four color values. A sum of 6 becomes (6 + 2) >> 2 = 2, and
        // a sum of 5 becomes 1.
        std::array<uint32_t, 3> sum{};
        if (picture_ != nullptr) {
            const Pixel* const pixels = picture_->pixels.data();
            add(sum, pixels[lower + column]);
            add(sum, pixels[lower + column + 1]);
            add(sum, pixels[upper + column]);
            add(sum, pixels[upper + column + 1]);
        } else if (indexed_ != nullptr) {
            // The colors are averaged, not the indices, whose mean would name an unrelated palette
            // entry.
            const uint8_t* const indices = indexed_->indices.data();
            const std::vector<Pixel>& palette = indexed_->palette;
            add(sum, palette[indices[lower + column]]);
            add(sum, palette[indices[lower + column + 1]]);
            add(sum, palette[indices[upper + column]]);
            add(sum, palette[indices[upper + column + 1]]);
        } else {
            std::array<Pixel, 2> below, above;
            ruled_->row(2 * y, 2 * (x + i), 2, below.data());
            ruled_->row(2 * y + 1, 2 * (x + i), 2, above.data());
            for (const Pixel& p : below) add(sum, p);
            for (const Pixel& p : above) add(sum, p);
        }
        // Four pixels: the mean rounded half up, as the halvings round.
        out[i] = Pixel(static_cast<uint8_t>((sum[2] + 2) >> 2), static_cast<uint8_t>((sum[1] + 2) >> 2),
                       static_cast<uint8_t>((sum[0] + 2) >> 2));
    }
}

// Needs halvings_ with at least one entry, which copyShownPart checks through firstHalvingMade_
// before calling.
void ScaledPicture::copyHalvedPart(int64_t left, int64_t bottom, Extent box, Image& out) const {
    const Image& first = halvings_->front();
    // Only what is left of the halving past the offset is shown: 500 wide from left 300 in a box
    // of 400 gives 200 columns, and an offset beyond the edge gives 0.
    const int64_t width = std::clamp<int64_t>(first.width - left, 0, box.width);
    const int64_t height = std::clamp<int64_t>(first.height - bottom, 0, box.height);
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (width == 0 || height == 0 || left < 0 || bottom < 0) return;
    for (int64_t y = 0; y < height; ++y)
        halvedRow(bottom + y, left, width, out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width));
}

namespace {

// The part of a picture of width x height values, each value's color colorOf(value), that a box
// shows (as copyMagnifiedPart).
template <typename Value, typename ColorOf>
void copyMagnifiedValues(const Value* values, int64_t sourceWidth, int64_t sourceHeight, ColorOf colorOf,
                         int32_t magnification, int64_t left, int64_t bottom, Extent box, Image& out) {
    // Sizes and offsets are in magnified pixels, held in 64 bits: 1000 pixels at magnification 4
    // are 16000 across.
    const int64_t shownWidth = sourceWidth << magnification;
    const int64_t shownHeight = sourceHeight << magnification;
    const int64_t width = std::clamp<int64_t>(shownWidth - left, 0, box.width);
    const int64_t height = std::clamp<int64_t>(shownHeight - bottom, 0, box.height);
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Offsets are expected to be zero or more; a negative one returns before any source pixel is
    // read.
    if (width == 0 || height == 0 || left < 0 || bottom < 0) return;
    for (int64_t y = 0; y < height; ++y) {
        const Value* const row = values + static_cast<size_t>((bottom + y) >> magnification) * static_cast<size_t>(sourceWidth);
        Pixel* const target = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        if (y > 0 && ((bottom + y) >> magnification) == ((bottom + y - 1) >> magnification)) {
            // The same source row as the line below: copy that line whole.
            std::memcpy(target, target - width, static_cast<size_t>(width) * sizeof(Pixel));
            continue;
        }
        // Copying raw bytes is right only because RGB sources are passed with kSameColor; a
        // colorOf that changed the pixel would be skipped here. Indices always go through the loop
        // below.
        if constexpr (std::is_same_v<Value, Pixel>) {
            if (magnification == 0) {
                std::memcpy(target, row + left, static_cast<size_t>(width) * sizeof(Pixel));
                continue;
            }
        }
        for (int64_t x = 0; x < width; ++x) target[x] = colorOf(row[static_cast<size_t>((left + x) >> magnification)]);
    }
}

// The picture of sourceWidth x sourceHeight values resampled to width x height, the part that
// fits the box: rowAt(sourceY) gives a row of values, colorOf the color of one.
template <typename RowAt, typename ColorOf>
void copyResampled(int64_t sourceWidth, int64_t sourceHeight, RowAt rowAt, ColorOf colorOf, int64_t width,
                   int64_t height, Extent box, Image& out) {
    // An empty source gives an empty result; without this the index below would be clamped to -1.
    const bool empty = sourceWidth <= 0 || sourceHeight <= 0;
    const int64_t shownWidth = empty ? 0 : std::min(width, box.width);
    const int64_t shownHeight = empty ? 0 : std::min(height, box.height);
    out.width = static_cast<int32_t>(shownWidth);
    out.height = static_cast<int32_t>(shownHeight);
    out.pixels.resize(static_cast<size_t>(shownWidth) * static_cast<size_t>(shownHeight));
    for (int64_t y = 0; y < shownHeight; ++y) {
        // Takes the source row under the middle of each output row: 10 rows shown as 4 use rows 1,
        // 3, 6 and 8. The ratio uses the full height and not shownHeight, so a picture larger than
        // the box is cut and not squeezed.
        const auto* const row = rowAt(std::min<int64_t>(sourceHeight - 1, (2 * y + 1) * sourceHeight / (2 * height)));
        Pixel* const target = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(shownWidth);
        for (int64_t x = 0; x < shownWidth; ++x)
            target[x] = colorOf(row[static_cast<size_t>(std::min<int64_t>(sourceWidth - 1, (2 * x + 1) * sourceWidth / (2 * width)))]);
    }
}

// For values that lie in one array: rows are pointed at in place and nothing is copied first.
template <typename Value, typename ColorOf>
void copyResampledValues(const Value* values, int64_t sourceWidth, int64_t sourceHeight, ColorOf colorOf,
                         int64_t width, int64_t height, Extent box, Image& out) {
    copyResampled(
        sourceWidth, sourceHeight,
        [&](int64_t y) { return values + static_cast<size_t>(y) * static_cast<size_t>(sourceWidth); }, colorOf, width,
        height, box, out);
}

// The same, of a picture whose rows are made one at a time by rowOf(sourceY, row).
template <typename RowOf>
void copyResampledRows(int64_t sourceWidth, int64_t sourceHeight, RowOf rowOf, int64_t width, int64_t height,
                       Extent box, Image& out) {
    // One buffer serves all rows. Each rowAt call overwrites the last row, which holds because
    // copyResampled finishes with a row before it asks for the next.
    std::vector<Pixel> row(static_cast<size_t>(std::max<int64_t>(sourceWidth, 0)));
    copyResampled(
        sourceWidth, sourceHeight,
        [&](int64_t y) {
            rowOf(y, row.data());
            return static_cast<const Pixel*>(row.data());
        },
        [](const Pixel& p) { return p; }, width, height, box, out);
}

// Lets RGB pixels pass through the same templates as palette indices.
const auto kSameColor = [](const Pixel& p) { return p; };

}  // namespace

// quick must be false here: the quick path may choose standIn_ as its source, which is also the
// image being written.
void ScaledPicture::prepareStandIn(Extent box) {
    if (!hasPicture()) return;
    copyStandIn(box, false, standIn_);
    standInBox_ = box;
}

void ScaledPicture::copyStandIn(Extent box, bool quick, Image& out) const {
    const Extent size = this->size();
    const Scale fit = fittedScale(size, box);
    const int64_t width = scaledLength(size.width, fit);
    const int64_t height = scaledLength(size.height, fit);
    const Image* source = nullptr;
    // On GLUT's thread, a copy made for another box: a few hundred thousand pixels, where a pass
    // of nearest pixels over a huge picture or its first halvings would miss the cache for each.
    if (quick) source = !fitted_.pixels.empty() ? &fitted_ : !standIn_.pixels.empty() ? &standIn_ : nullptr;
    // Otherwise the smallest copy still at least as large as the box needs.
    bool firstHalving = false;
    // The halvings shrink along the list and the loop has no break, so the last match is the
    // smallest that is large enough. For 600 x 450 out of 4000 x 3000, both 2000 x 1500 and 1000 x
    // 750 match, and the second is used.
    if (source == nullptr && halvings_)
        for (const Image& halving : *halvings_)
            if (halving.width >= width && halving.height >= height) {
                // The first halving has a size but no pixels to point at, so a flag stands for it
                // until a smaller match clears the flag.
                if (firstHalvingMade_ && &halving == &halvings_->front()) {
                    firstHalving = true;
                    source = nullptr;
                } else if (!halving.pixels.empty()) {
                    firstHalving = false;
                    source = &halving;
                }
            }
    if (firstHalving) {
        // Each row of the first halving that a pixel is taken from, made from the picture.
        const Image& first = halvings_->front();
        copyResampledRows(
            first.width, first.height, [&](int64_t y, Pixel* row) { halvedRow(y, 0, first.width, row); }, width, height,
            box, out);
        return;
    }
    // Reached with no source when no copy was large enough or none exists; then the picture itself
    // is sampled.
    if (source == nullptr && picture_ != nullptr) source = picture_;
    // indexed_ is read only when the lambda is called, so creating it is harmless for the other
    // kinds of source.
    const auto paletteColor = [this](uint8_t index) { return indexed_->palette[index]; };
    if (source != nullptr) {
        copyResampledValues(source->pixels.data(), source->width, source->height, kSameColor, width, height, box, out);
    } else if (indexed_ != nullptr) {
        copyResampledValues(indexed_->indices.data(), size.width, size.height, paletteColor, width, height, box, out);
    } else {
        // Each row a pixel is taken from, made by the rule.
        copyResampledRows(
            size.width, size.height, [&](int64_t y, Pixel* row) { ruled_->row(y, 0, size.width, row); }, width, height,
            box, out);
    }
}

void ScaledPicture::copyShownPart(const PictureView& view, Extent box, Image& out) const {
    if (!hasPicture()) {
        out.width = out.height = 0;
        out.pixels.clear();
        return;
    }
    const Extent size = this->size();
    const auto paletteColor = [this](uint8_t index) { return indexed_->palette[index]; };
    if (view.fitted && !(box == preparedBox_) && box == standInBox_) {
        copyMagnifiedPart(standIn_, 0, 0, 0, box, out);
        return;
    }
    if (view.fitted && !(box == preparedBox_)) {
        copyStandIn(box, true, out);
        return;
    }
    // Has to come before copyFor, which returns null for this halving and would lead to the source
    // being shown at full size.
    if (!view.fitted && view.exponent == -1 && firstHalvingMade_ && halvings_) {
        copyHalvedPart(view.left, view.bottom, box, out);
        return;
    }
    // A halving is already at its scale, so a negative exponent needs no magnification: -2 copies
    // the quarter-size picture as it is, while 3 repeats each source pixel as an 8 x 8 square.
    const int32_t magnification = view.fitted ? 0 : std::max(0, view.exponent);
    const Image* source = copyFor(view);
    if (source == nullptr && picture_ != nullptr) source = picture_;
    if (source != nullptr)
        copyMagnifiedValues(source->pixels.data(), source->width, source->height, kSameColor, magnification, view.left,
                            view.bottom, box, out);
    else if (indexed_ != nullptr)
        copyMagnifiedValues(indexed_->indices.data(), size.width, size.height, paletteColor, magnification, view.left,
                            view.bottom, box, out);
    else
        copyMagnifiedRuled(magnification, view.left, view.bottom, box, out);
}

// Cuts and repeats as copyMagnifiedValues does, but has no array to point into, so it asks the
// rule for just the span of pixels the box covers.
void ScaledPicture::copyMagnifiedRuled(int32_t magnification, int64_t left, int64_t bottom, Extent box, Image& out) const {
    const Extent size = this->size();
    const int64_t width = std::clamp<int64_t>((size.width << magnification) - left, 0, box.width);
    const int64_t height = std::clamp<int64_t>((size.height << magnification) - bottom, 0, box.height);
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (width == 0 || height == 0 || left < 0 || bottom < 0) return;
    // The picture's pixels under the box's columns, made once per picture row.
    const int64_t first = left >> magnification;
    // Counts both ends: at magnification 2 with left 5 and width 10, source columns 1 to 3 are
    // needed, so first is 1 and count is 3.
    const int64_t count = ((left + width - 1) >> magnification) - first + 1;
    std::vector<Pixel> row(static_cast<size_t>(count));
    for (int64_t y = 0; y < height; ++y) {
        Pixel* const target = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        // Besides saving the loop, this keeps the rule from running again for a repeated row.
        if (y > 0 && ((bottom + y) >> magnification) == ((bottom + y - 1) >> magnification)) {
            std::memcpy(target, target - width, static_cast<size_t>(width) * sizeof(Pixel));
            continue;
        }
        ruled_->row((bottom + y) >> magnification, first, count, row.data());
        // The buffer starts at source column first, hence the subtraction.
        for (int64_t x = 0; x < width; ++x) target[x] = row[static_cast<size_t>(((left + x) >> magnification) - first)];
    }
}

// source and out must be different images, since out is resized before source is read.
void copyMagnifiedPart(const Image& source, int32_t magnification, int64_t left, int64_t bottom, Extent box,
                       Image& out) {
    copyMagnifiedValues(source.pixels.data(), source.width, source.height, kSameColor, magnification, left, bottom, box,
                        out);
}

}  // namespace colorquant
