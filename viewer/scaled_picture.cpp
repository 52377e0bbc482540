#include "viewer/scaled_picture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "viewer/run_together.h"

namespace colorquant {

void ScaledPicture::reset(const Image& picture) {
    picture_ = &picture;
    preparedBox_ = Extent{};
    fitted_ = Image{};
    halvings_.clear();
}

void ScaledPicture::prepare(Extent box) {
    if (picture_ == nullptr || box == preparedBox_) return;
    preparedBox_ = box;
    const Extent size{picture_->width, picture_->height};
    const Scale fit = fittedScale(size, box);
    try {
        fitted_ = fit == Scale{} ? Image{} : areaAveraged(*picture_, fit);
        // Every halving above the fit; a larger box later needs fewer, a smaller one more.
        int32_t needed = 0;
        while (fit.denominator > fit.numerator * (uint64_t{2} << needed)) ++needed;
        if (halvings_.size() < static_cast<size_t>(needed)) halvings_ = halvedCopies(*picture_, needed);
    } catch (const std::bad_alloc&) {
        // Without memory for the copies, the boxes show the picture itself, cut at their edges.
        fitted_ = Image{};
        halvings_.clear();
    }
}

void prepareTogether(std::array<ScaledPicture, 4>& pictures, Extent box) {
    runTogether<4>({[&] { pictures[0].prepare(box); }, [&] { pictures[1].prepare(box); },
                    [&] { pictures[2].prepare(box); }, [&] { pictures[3].prepare(box); }});
}

const Image& ScaledPicture::sourceFor(const PictureView& view) const {
    if (view.fitted) return fitted_.pixels.empty() ? *picture_ : fitted_;
    if (view.exponent >= 0) return *picture_;
    const auto k = static_cast<size_t>(-view.exponent - 1);
    return k < halvings_.size() && !halvings_[k].pixels.empty() ? halvings_[k] : *picture_;
}

void ScaledPicture::copyShownPart(const PictureView& view, Extent box, Image& out) const {
    if (picture_ == nullptr) {
        out.width = out.height = 0;
        out.pixels.clear();
        return;
    }
    const int32_t magnification = view.fitted ? 0 : std::max(0, view.exponent);
    copyMagnifiedPart(sourceFor(view), magnification, view.left, view.bottom, box, out);
}

void copyMagnifiedPart(const Image& source, int32_t magnification, int64_t left, int64_t bottom, Extent box,
                       Image& out) {
    const int64_t shownWidth = int64_t{source.width} << magnification;
    const int64_t shownHeight = int64_t{source.height} << magnification;
    const int64_t width = std::clamp<int64_t>(shownWidth - left, 0, box.width);
    const int64_t height = std::clamp<int64_t>(shownHeight - bottom, 0, box.height);
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (width == 0 || height == 0 || left < 0 || bottom < 0) return;
    const auto sourceWidth = static_cast<size_t>(source.width);
    for (int64_t y = 0; y < height; ++y) {
        const Pixel* const row = source.pixels.data() + static_cast<size_t>((bottom + y) >> magnification) * sourceWidth;
        Pixel* const target = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        if (y > 0 && ((bottom + y) >> magnification) == ((bottom + y - 1) >> magnification)) {
            // The same source row as the line below: copy that line whole.
            std::memcpy(target, target - width, static_cast<size_t>(width) * sizeof(Pixel));
            continue;
        }
        if (magnification == 0) {
            std::memcpy(target, row + left, static_cast<size_t>(width) * sizeof(Pixel));
            continue;
        }
        for (int64_t x = 0; x < width; ++x) target[x] = row[static_cast<size_t>((left + x) >> magnification)];
    }
}

}  // namespace colorquant
