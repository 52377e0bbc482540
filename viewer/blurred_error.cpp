#include "viewer/blurred_error.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace colorquant {

namespace {

constexpr int64_t kRadius = 4;
constexpr size_t kTaps = 2 * kRadius + 1;
constexpr size_t kChannels = 3;

std::array<float, kTaps> gaussianTaps() {
    std::array<double, kTaps> weights{};
    double sum = 0;
    for (size_t k = 0; k < kTaps; ++k) {
        const double offset = static_cast<double>(k) - kRadius;
        weights[k] = std::exp(-offset * offset / 2);
        sum += weights[k];
    }
    std::array<float, kTaps> taps{};
    for (size_t k = 0; k < kTaps; ++k) taps[k] = static_cast<float>(weights[k] / sum);
    return taps;
}

// Position i of a side of length pixels, mirrored at both ends: ..., 2, 1, 0, 1, 2, ...
int64_t mirrored(int64_t i, int64_t length) {
    if (length == 1) return 0;
    const int64_t period = 2 * (length - 1);
    i %= period;
    if (i < 0) i += period;
    return i < length ? i : period - i;
}

}  // namespace

namespace {

// rowOf(y, scratch) gives the picture's row y.
template <typename RowOf>
double blurredError(const RowOf& rowOf, int64_t width, int64_t height, const Image& reference) {
    // The blur is linear, so blurring the difference gives the difference of the blurred
    // pictures, with one blur instead of two and no rounding of either picture on the way.
    const size_t rowFloats = static_cast<size_t>(width) * kChannels;
    const std::array<float, kTaps> taps = gaussianTaps();

    // One row of the difference, channels side by side, with kRadius mirrored pixels either side.
    std::vector<float> padded((static_cast<size_t>(width) + 2 * kRadius) * kChannels);
    // The rows blurred across that the rows blurred down read: row r in slot r % kTaps. The
    // rows one blurred-down row reads lie within kRadius of it, so they never share a slot.
    std::vector<float> across(kTaps * rowFloats);
    std::array<int64_t, kTaps> rowInSlot;
    rowInSlot.fill(-1);
    std::vector<Pixel> scratch;
    const auto blurredAcross = [&](int64_t row) {
        const size_t slot = static_cast<size_t>(row) % kTaps;
        float* const out = across.data() + slot * rowFloats;
        if (rowInSlot[slot] == row) return static_cast<const float*>(out);
        rowInSlot[slot] = row;
        const Pixel* const a = rowOf(row, scratch);
        const Pixel* const b = reference.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
        float* const d = padded.data() + kRadius * kChannels;
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
            d[3 * x] = static_cast<float>(a[x].red) - static_cast<float>(b[x].red);
            d[3 * x + 1] = static_cast<float>(a[x].green) - static_cast<float>(b[x].green);
            d[3 * x + 2] = static_cast<float>(a[x].blue) - static_cast<float>(b[x].blue);
        }
        for (int64_t m = 1; m <= kRadius; ++m) {
            const auto left = static_cast<size_t>(mirrored(-m, width));
            const auto right = static_cast<size_t>(mirrored(width - 1 + m, width));
            for (size_t c = 0; c < kChannels; ++c) {
                d[-m * static_cast<int64_t>(kChannels) + static_cast<int64_t>(c)] = d[left * kChannels + c];
                d[(static_cast<size_t>(width - 1 + m)) * kChannels + c] = d[right * kChannels + c];
            }
        }
        const float* const in = padded.data();
        for (size_t i = 0; i < rowFloats; ++i) {
            float sum = 0;
            for (size_t k = 0; k < kTaps; ++k) sum += taps[k] * in[i + k * kChannels];
            out[i] = sum;
        }
        return static_cast<const float*>(out);
    };

    // Squares summed down each column rather than along each row, which keeps the additions
    // independent of each other, so that they run side by side in vector lanes.
    std::vector<double> columnSums(rowFloats, 0.0);
    for (int64_t y = 0; y < height; ++y) {
        std::array<const float*, kTaps> rows;
        for (size_t k = 0; k < kTaps; ++k) rows[k] = blurredAcross(mirrored(y + static_cast<int64_t>(k) - kRadius, height));
        for (size_t i = 0; i < rowFloats; ++i) {
            float value = 0;
            for (size_t k = 0; k < kTaps; ++k) value += taps[k] * rows[k][i];
            columnSums[i] += static_cast<double>(value) * static_cast<double>(value);
        }
    }
    double sum = 0;
    for (const double columnSum : columnSums) sum += columnSum;
    return sum / (static_cast<double>(rowFloats) * static_cast<double>(height));
}

}  // namespace

double blurredMeanSquaredError(const Image& picture, const Image& reference) {
    if (picture.width != reference.width || picture.height != reference.height ||
        picture.pixels.size() != reference.pixels.size()) {
        throw std::invalid_argument("blurredMeanSquaredError: pictures of different sizes");
    }
    if (picture.pixels.empty() || picture.width <= 0 || picture.height <= 0) return 0;
    const auto rowOf = [&picture](int64_t row, std::vector<Pixel>&) {
        return picture.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(picture.width);
    };
    return blurredError(rowOf, picture.width, picture.height, reference);
}

double blurredMeanSquaredError(const IndexedPicture& picture, const Image& reference) {
    if (picture.width != reference.width || picture.height != reference.height ||
        picture.indices.size() != reference.pixels.size()) {
        throw std::invalid_argument("blurredMeanSquaredError: pictures of different sizes");
    }
    if (picture.indices.empty() || picture.width <= 0 || picture.height <= 0) return 0;
    const auto rowOf = [&picture](int64_t row, std::vector<Pixel>& scratch) { return expandedRow(picture, row, scratch); };
    return blurredError(rowOf, picture.width, picture.height, reference);
}

}  // namespace colorquant
