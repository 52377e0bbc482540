#include "library/result_figures.h"

#include "image/huge_pages.h"
#include "image/psnr.h"

namespace colorquant {

void measureWithAlpha(const RgbaRows& rows, const IndexedRgba& drawn, Result& result) {
    std::vector<Seen> entries;
    for (const RgbaEntry& e : drawn.palette) entries.push_back(seen(e));
    double total = 0;
    const uint8_t* index = drawn.indices.data();
    for (int32_t y = 0; y < rows.height(); ++y) {
        const uint8_t* p = rows.row(y);
        double rowTotal = 0;
        for (int32_t x = 0; x < rows.width(); ++x, p += 4) {
            rowTotal += seenDistance(seen(p), entries[*index++]);
        }
        total += rowTotal;
    }
    result.meanSquaredError = total / (3.0 * static_cast<double>(rows.pixelCount()));
    result.psnr = psnrOf(result.meanSquaredError);
}

void MeasuredIndices::begin(const std::vector<Pixel>& colors, size_t pixelCount, const uint8_t* entryOf) {
    for (size_t i = 0; i < colors.size() && i < drawn_.size(); ++i) drawn_[i] = colors[i];
    for (size_t i = 0; i < entryOf_.size(); ++i) entryOf_[i] = entryOf != nullptr ? entryOf[i] : static_cast<uint8_t>(i);
    squaredError_ = 0;
    if (indices_.size() == pixelCount) return;
    // The palette's search is done: what it freed goes back before the indices take their pages,
    // so that the command's peak holds the picture and the indices, not the search's tables too.
    returnFreedMemory(pixelCount);
    indices_.clear();
    indices_.reserve(pixelCount);
    adviseHugePages(indices_.data(), pixelCount);
    indices_.resize(pixelCount);
}

// One pass over the run for both: a stage that draws rows side by side hands them interleaved,
// and each read of them is a stride apart.
void MeasuredIndices::take(size_t first, const uint8_t* indices, size_t stride, size_t count) {
    const Pixel* const wanted = colors_.data() + first;
    uint8_t* const out = indices_.data() + first;
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t index = indices[i * stride];
        out[i] = entryOf_[index];
        const Pixel drawn = drawn_[index];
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
