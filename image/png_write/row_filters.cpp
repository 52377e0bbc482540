#include "image/png_write/row_filters.h"

#include <cstdlib>
#include <cstring>

namespace colorquant {

namespace {

inline uint8_t paethPredictor(int left, int above, int aboveLeft) {
    const int estimate = left + above - aboveLeft;
    const int toLeft = std::abs(estimate - left);
    const int toAbove = std::abs(estimate - above);
    const int toAboveLeft = std::abs(estimate - aboveLeft);
    if (toLeft <= toAbove && toLeft <= toAboveLeft) return static_cast<uint8_t>(left);
    return static_cast<uint8_t>(toAbove <= toAboveLeft ? above : aboveLeft);
}

uint64_t signedMagnitude(const uint8_t* bytes, size_t count) {
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i] < 128 ? bytes[i] : 256u - bytes[i];
    return sum;
}

}  // namespace

void filterRowAs(uint8_t filter, const uint8_t* row, const uint8_t* previous, size_t bytes, size_t pixelBytes,
                 uint8_t* out) {
    out[0] = filter;
    uint8_t* filtered = out + 1;
    const size_t lead = pixelBytes < bytes ? pixelBytes : bytes;
    switch (filter) {
        case 1:
            std::memcpy(filtered, row, lead);
            for (size_t i = lead; i < bytes; ++i) filtered[i] = static_cast<uint8_t>(row[i] - row[i - pixelBytes]);
            return;
        case 2:
            if (previous == nullptr) break;
            for (size_t i = 0; i < bytes; ++i) filtered[i] = static_cast<uint8_t>(row[i] - previous[i]);
            return;
        case 3:
            for (size_t i = 0; i < lead; ++i) {
                filtered[i] = static_cast<uint8_t>(row[i] - (previous != nullptr ? previous[i] >> 1 : 0));
            }
            for (size_t i = lead; i < bytes; ++i) {
                const unsigned above = previous != nullptr ? previous[i] : 0u;
                filtered[i] = static_cast<uint8_t>(row[i] - ((row[i - pixelBytes] + above) >> 1));
            }
            return;
        case 4:
            if (previous == nullptr) {
                // With no row above, Paeth's predictor is the pixel to the left: sub.
                filterRowAs(1, row, previous, bytes, pixelBytes, out);
                out[0] = 4;
                return;
            }
            for (size_t i = 0; i < lead; ++i) filtered[i] = static_cast<uint8_t>(row[i] - previous[i]);
            for (size_t i = lead; i < bytes; ++i) {
                filtered[i] = static_cast<uint8_t>(
                    row[i] - paethPredictor(row[i - pixelBytes], previous[i], previous[i - pixelBytes]));
            }
            return;
        default:
            break;
    }
    // None, and up with no row above (which is none).
    std::memcpy(filtered, row, bytes);
}

void filterRowAdaptively(const uint8_t* row, const uint8_t* previous, size_t bytes, size_t pixelBytes, uint8_t* out,
                         uint8_t* scratch) {
    filterRowAs(0, row, previous, bytes, pixelBytes, out);
    uint64_t best = signedMagnitude(out + 1, bytes);
    for (uint8_t filter = 1; filter <= 4; ++filter) {
        filterRowAs(filter, row, previous, bytes, pixelBytes, scratch);
        const uint64_t sum = signedMagnitude(scratch + 1, bytes);
        if (sum < best) {
            best = sum;
            std::memcpy(out, scratch, bytes + 1);
        }
    }
}

}  // namespace colorquant
