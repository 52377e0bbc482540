#include "viewer/picture_scaling.h"

#include "viewer/indexed_picture.h"
#include "viewer/ruled_picture.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace colorquant {

namespace {

// A sum of weight x value over a whole footprint: up to 255 * denominator^2 with a
// denominator of up to 2^28, more than 64 bits hold.
__extension__ using WideSum = unsigned __int128;

// On one axis, which picture pixels lie under each scaled pixel and how much of each. In
// units of 1 / numerator of a picture pixel, picture pixel p spans [p * numerator,
// (p + 1) * numerator) and scaled pixel i spans [i * denominator, (i + 1) * denominator), so
// every overlap is a whole number of units.
struct AxisTaps {
    std::vector<size_t> begin;       // taps of scaled pixel i: begin[i] to begin[i + 1]
    std::vector<uint32_t> first;     // per scaled pixel, the picture pixel of its first tap;
                                     // the others follow it one by one
    std::vector<uint64_t> weight;    // each tap's overlap
    std::vector<uint64_t> coverage;  // per scaled pixel, the sum of its weights
};

AxisTaps axisTaps(int64_t length, int64_t scaledCount, Scale scale) {
    AxisTaps taps;
    taps.begin.push_back(0);
    const uint64_t end = static_cast<uint64_t>(length) * scale.numerator;
    for (int64_t i = 0; i < scaledCount; ++i) {
        const uint64_t from = static_cast<uint64_t>(i) * scale.denominator;
        const uint64_t to = std::min(from + scale.denominator, end);
        uint64_t covered = 0;
        taps.first.push_back(static_cast<uint32_t>(from / scale.numerator));
        for (uint64_t p = from / scale.numerator; p * scale.numerator < to; ++p) {
            const uint64_t overlap = std::min(to, (p + 1) * scale.numerator) - std::max(from, p * scale.numerator);
            taps.weight.push_back(overlap);
            covered += overlap;
        }
        taps.begin.push_back(taps.weight.size());
        taps.coverage.push_back(covered);
    }
    return taps;
}

uint8_t roundedMean(WideSum sum, uint64_t coverage) {
    // A 128-bit division is several times slower, and needed only for the largest pictures.
    if (sum >> 64 == 0) return static_cast<uint8_t>((static_cast<uint64_t>(sum) + coverage / 2) / coverage);
    return static_cast<uint8_t>((sum + coverage / 2) / coverage);
}

}  // namespace

int64_t scaledLength(int64_t length, Scale scale) {
    const uint64_t scaled = static_cast<uint64_t>(length) * scale.numerator / scale.denominator;
    return std::max<int64_t>(1, static_cast<int64_t>(scaled));
}

namespace {

// Rows of RGB pixels, of a picture stored either way.
struct RgbRows {
    const Image& picture;
    int32_t width() const { return picture.width; }
    int32_t height() const { return picture.height; }
    const Pixel* row(size_t y) { return picture.pixels.data() + y * static_cast<size_t>(picture.width); }
};

struct IndexedRows {
    const IndexedPicture& picture;
    std::vector<Pixel> scratch;
    int32_t width() const { return picture.width; }
    int32_t height() const { return picture.height; }
    const Pixel* row(size_t y) { return expandedRow(picture, static_cast<int64_t>(y), scratch); }
};

struct RuledRows {
    const RuledPicture& picture;
    std::vector<Pixel> scratch;
    int32_t width() const { return picture.width; }
    int32_t height() const { return picture.height; }
    const Pixel* row(size_t y) {
        scratch.resize(static_cast<size_t>(picture.width));
        picture.row(static_cast<int64_t>(y), 0, picture.width, scratch.data());
        return scratch.data();
    }
};

template <typename Rows>
Image areaAveragedRows(Rows picture, Scale scale) {
    Image scaled;
    if (picture.width() <= 0 || picture.height() <= 0) return scaled;
    const int64_t width = scaledLength(picture.width(), scale);
    const int64_t height = scaledLength(picture.height(), scale);
    const AxisTaps columns = axisTaps(picture.width(), width, scale);
    const AxisTaps rows = axisTaps(picture.height(), height, scale);
    scaled.width = static_cast<int32_t>(width);
    scaled.height = static_cast<int32_t>(height);
    scaled.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));

    // Separable: each picture row is first shrunk across (in 64 bits, at most
    // 255 * denominator per channel), then added with its weight into the one or few scaled
    // rows it lies under; a scaled row is finished once the last picture row under it is in.
    const auto rowWidth = static_cast<size_t>(width);
    std::vector<uint64_t> across(rowWidth * 3);
    std::vector<WideSum> sums(rowWidth * 3);
    for (int64_t out = 0; out < height; ++out) {
        std::fill(sums.begin(), sums.end(), WideSum{0});
        const auto outRow = static_cast<size_t>(out);
        for (size_t r = rows.begin[outRow]; r < rows.begin[outRow + 1]; ++r) {
            const size_t rowIndex = rows.first[outRow] + (r - rows.begin[outRow]);
            const Pixel* const row = picture.row(rowIndex);
            for (size_t i = 0; i < rowWidth; ++i) {
                std::array<uint64_t, 3> sum{};
                const Pixel* p = row + columns.first[i];
                for (size_t t = columns.begin[i]; t < columns.begin[i + 1]; ++t, ++p) {
                    const uint64_t w = columns.weight[t];
                    sum[0] += w * p->red;
                    sum[1] += w * p->green;
                    sum[2] += w * p->blue;
                }
                across[i * 3] = sum[0];
                across[i * 3 + 1] = sum[1];
                across[i * 3 + 2] = sum[2];
            }
            const uint64_t w = rows.weight[r];
            for (size_t k = 0; k < rowWidth * 3; ++k) sums[k] += WideSum{across[k]} * w;
        }
        Pixel* const target = scaled.pixels.data() + outRow * rowWidth;
        for (size_t i = 0; i < rowWidth; ++i) {
            const uint64_t coverage = columns.coverage[i] * rows.coverage[outRow];
            target[i].red = roundedMean(sums[i * 3], coverage);
            target[i].green = roundedMean(sums[i * 3 + 1], coverage);
            target[i].blue = roundedMean(sums[i * 3 + 2], coverage);
        }
    }
    return scaled;
}

}  // namespace

Image areaAveraged(const Image& picture, Scale scale) { return areaAveragedRows(RgbRows{picture}, scale); }
Image areaAveraged(const IndexedPicture& picture, Scale scale) { return areaAveragedRows(IndexedRows{picture, {}}, scale); }
Image areaAveraged(const RuledPicture& picture, Scale scale) { return areaAveragedRows(RuledRows{picture, {}}, scale); }

namespace {

// Up to 4^11 pixels of 255 stay below 2^32.
constexpr int32_t kMaxExactHalvings = 11;

// One halving, fed row by row with the exact red, green and blue sums of the finer level's
// blocks. Every second row completes a row of blocks twice as large: its means go into the
// halving's picture and its sums on to the next halving, so that the whole pyramid is made in
// one pass over the picture with a row of sums per level.
class HalvingRows {
public:
    HalvingRows(int64_t finerWidth, int64_t finerHeight, int32_t level)
        : width_(finerWidth / 2), shift_(2 * level) {
        picture_.width = static_cast<int32_t>(width_);
        picture_.height = static_cast<int32_t>(finerHeight / 2);
        picture_.pixels.resize(static_cast<size_t>(picture_.width) * static_cast<size_t>(picture_.height));
        pending_.resize(static_cast<size_t>(width_) * 3);
        completed_.resize(static_cast<size_t>(width_) * 3);
    }

    // Takes a row of the finer level; returns the completed row of this level's sums every
    // second time, nullptr otherwise (and for the finer level's odd last row).
    template <typename Value>
    const uint32_t* add(const Value* finer) {
        if (row_ >= picture_.height) return nullptr;
        uint32_t* const target = havePending_ ? completed_.data() : pending_.data();
        const auto values = static_cast<size_t>(width_) * 3;
        for (size_t v = 0; v < values; v += 3)
            for (size_t channel = 0; channel < 3; ++channel)
                target[v + channel] = uint32_t{finer[2 * v + channel]} + finer[2 * v + 3 + channel];
        if (!havePending_) {
            havePending_ = true;
            return nullptr;
        }
        havePending_ = false;
        Pixel* const out = picture_.pixels.data() + static_cast<size_t>(row_++) * static_cast<size_t>(width_);
        // A block holds 2^shift_ pixels: the mean rounded half up is a shift.
        const uint32_t half = uint32_t{1} << (shift_ - 1);
        for (size_t i = 0; i < static_cast<size_t>(width_); ++i) {
            for (size_t channel = 0; channel < 3; ++channel) completed_[i * 3 + channel] += pending_[i * 3 + channel];
            out[i].red = static_cast<uint8_t>((completed_[i * 3] + half) >> shift_);
            out[i].green = static_cast<uint8_t>((completed_[i * 3 + 1] + half) >> shift_);
            out[i].blue = static_cast<uint8_t>((completed_[i * 3 + 2] + half) >> shift_);
        }
        return completed_.data();
    }

    int64_t width() const { return width_; }
    int64_t height() const { return picture_.height; }
    Image take() { return std::move(picture_); }

private:
    int64_t width_;
    int32_t shift_;
    Image picture_;
    std::vector<uint32_t> pending_;
    std::vector<uint32_t> completed_;
    bool havePending_ = false;
    int32_t row_ = 0;
};

template <typename Rows, typename Picture>
std::vector<Image> halvedCopiesRows(Rows rows, const Picture& picture, int32_t count) {
    std::vector<Image> copies;
    if (picture.width <= 0 || picture.height <= 0 || count <= 0) return copies;
    // The halvings whose blocks fit in the picture are made together; the rest, whose sides
    // are shorter than a block, the general way.
    std::vector<HalvingRows> levels;
    int64_t width = picture.width, height = picture.height;
    for (int32_t k = 1; k <= std::min(count, kMaxExactHalvings) && width >= 2 && height >= 2; ++k) {
        levels.emplace_back(width, height, k);
        width /= 2;
        height /= 2;
    }
    for (size_t y = 0; y < static_cast<size_t>(picture.height); ++y) {
        // Pixel is three packed bytes, red, green, blue.
        const uint32_t* row =
            levels.empty() ? nullptr : levels.front().add(reinterpret_cast<const uint8_t*>(rows.row(y)));
        for (size_t k = 1; k < levels.size() && row != nullptr; ++k) row = levels[k].add(row);
    }
    for (HalvingRows& level : levels) copies.push_back(level.take());
    for (auto k = static_cast<int32_t>(copies.size()) + 1; k <= count; ++k)
        copies.push_back(areaAveraged(picture, Scale{1, uint64_t{1} << k}));
    return copies;
}

}  // namespace

std::vector<Image> halvedCopies(const Image& picture, int32_t count) {
    return halvedCopiesRows(RgbRows{picture}, picture, count);
}
std::vector<Image> halvedCopies(const IndexedPicture& picture, int32_t count) {
    return halvedCopiesRows(IndexedRows{picture, {}}, picture, count);
}
std::vector<Image> halvedCopies(const RuledPicture& picture, int32_t count) {
    return halvedCopiesRows(RuledRows{picture, {}}, picture, count);
}

}  // namespace colorquant
