#include "viewer/blurred_error.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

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

double blurredMeanSquaredError(const Image& picture, const Image& reference) {
    if (picture.width != reference.width || picture.height != reference.height ||
        picture.pixels.size() != reference.pixels.size()) {
        throw std::invalid_argument("blurredMeanSquaredError: pictures of different sizes");
    }
    if (picture.pixels.empty() || picture.width <= 0 || picture.height <= 0) return 0;
    // The blur is linear, so blurring the difference gives the difference of the blurred
    // pictures, with one blur instead of two and no rounding of either picture on the way.
    const int64_t width = picture.width;
    const int64_t height = picture.height;
    const size_t rowFloats = static_cast<size_t>(width) * kChannels;
    const std::array<float, kTaps> taps = gaussianTaps();

    // One row of the difference, channels side by side, with kRadius mirrored pixels either side.
    std::vector<float> padded((static_cast<size_t>(width) + 2 * kRadius) * kChannels);
    // The rows blurred across that the rows blurred down read: row r in slot r % kTaps. The
    // rows one blurred-down row reads lie within kRadius of it, so they never share a slot.
    std::vector<float> across(kTaps * rowFloats);
    std::array<int64_t, kTaps> rowInSlot;
    rowInSlot.fill(-1);
    const auto blurredAcross = [&](int64_t row) {
        const size_t slot = static_cast<size_t>(row) % kTaps;
        float* const out = across.data() + slot * rowFloats;
        if (rowInSlot[slot] == row) return static_cast<const float*>(out);
        rowInSlot[slot] = row;
        const size_t first = static_cast<size_t>(row) * static_cast<size_t>(width);
        for (int64_t p = 0; p < width + 2 * kRadius; ++p) {
            const size_t i = first + static_cast<size_t>(mirrored(p - kRadius, width));
            float* const d = padded.data() + static_cast<size_t>(p) * kChannels;
            d[0] = static_cast<float>(picture.pixels[i].red) - static_cast<float>(reference.pixels[i].red);
            d[1] = static_cast<float>(picture.pixels[i].green) - static_cast<float>(reference.pixels[i].green);
            d[2] = static_cast<float>(picture.pixels[i].blue) - static_cast<float>(reference.pixels[i].blue);
        }
        for (size_t i = 0; i < rowFloats; ++i) out[i] = 0;
        for (size_t k = 0; k < kTaps; ++k) {
            const float* const in = padded.data() + k * kChannels;
            for (size_t i = 0; i < rowFloats; ++i) out[i] += taps[k] * in[i];
        }
        return static_cast<const float*>(out);
    };

    std::vector<float> down(rowFloats);
    double sum = 0;
    for (int64_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < rowFloats; ++i) down[i] = 0;
        for (size_t k = 0; k < kTaps; ++k) {
            const float* const in = blurredAcross(mirrored(y + static_cast<int64_t>(k) - kRadius, height));
            for (size_t i = 0; i < rowFloats; ++i) down[i] += taps[k] * in[i];
        }
        double rowSum = 0;
        for (const float value : down) rowSum += static_cast<double>(value) * static_cast<double>(value);
        sum += rowSum;
    }
    return sum / (static_cast<double>(rowFloats) * static_cast<double>(height));
}
