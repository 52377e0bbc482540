#include "library/result_figures.h"

#include <cmath>
#include <limits>

namespace colorquant {

double psnrOf(double meanSquaredError) {
    if (meanSquaredError <= 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 / meanSquaredError);
}

void MeasuredIndices::begin(const std::vector<Pixel>& colors, size_t pixelCount, const uint8_t* entryOf) {
    for (size_t i = 0; i < colors.size() && i < drawn_.size(); ++i) drawn_[i] = colors[i];
    squaredError_ = 0;
    indices_.begin(colors, pixelCount, entryOf);
}

void MeasuredIndices::take(size_t first, const uint8_t* indices, size_t stride, size_t count) {
    indices_.take(first, indices, stride, count);
    const Pixel* const wanted = colors_.data() + first;
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const Pixel drawn = drawn_[indices[i * stride]];
        const int32_t dr = int32_t{wanted[i].red} - drawn.red;
        const int32_t dg = int32_t{wanted[i].green} - drawn.green;
        const int32_t db = int32_t{wanted[i].blue} - drawn.blue;
        sum += static_cast<uint64_t>(dr * dr + dg * dg + db * db);
    }
    squaredError_.fetch_add(sum, std::memory_order_relaxed);
}

void MeasuredIndices::measure(Result& result) const {
    const size_t count = colors_.size();
    result.meanSquaredError = count == 0 ? 0 : static_cast<double>(squaredError_.load()) / (3.0 * static_cast<double>(count));
    result.psnr = psnrOf(result.meanSquaredError);
}

}  // namespace colorquant
