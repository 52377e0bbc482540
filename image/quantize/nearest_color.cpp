#include "image/quantize/nearest_color.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

NearestColor::NearestColor(const std::vector<Pixel>& palette) : tableOfCell_(size_t{1} << (3 * kBits), kNoTable) {
    if (palette.empty() || palette.size() > 256) throw std::invalid_argument("NearestColor: 1 to 256 colors");
    for (size_t i = 0; i < palette.size(); ++i) {
        red_.push_back(palette[i].red);
        green_.push_back(palette[i].green);
        blue_.push_back(palette[i].blue);
        nearest_.insert(nearest_.end(), kColorsPerCell, static_cast<uint8_t>(i));
    }
}

uint32_t NearestColor::tabulate(uint32_t cell) {
    constexpr int32_t span = kOffsetMask;
    constexpr uint32_t cellMask = (1u << kBits) - 1;
    const int32_t low[3] = {static_cast<int32_t>((cell >> (2 * kBits) & cellMask) << kShift),
                            static_cast<int32_t>((cell >> kBits & cellMask) << kShift),
                            static_cast<int32_t>((cell & cellMask) << kShift)};
    const std::vector<int32_t>* channels[3] = {&red_, &green_, &blue_};
    const size_t count = red_.size();
    int32_t closest[256] = {};
    int32_t farthest[256] = {};
    for (size_t c = 0; c < 3; ++c) {
        const int32_t* value = channels[c]->data();
        const int32_t lowest = low[c];
        const int32_t highest = low[c] + span;
        for (size_t i = 0; i < count; ++i) {
            const int32_t outside = std::max({lowest - value[i], value[i] - highest, 0});
            const int32_t across = std::max(value[i] - lowest, highest - value[i]);
            closest[i] += outside * outside;
            farthest[i] += across * across;
        }
    }
    // An entry can be nearest to some color of the cell only if the closest point of the cell
    // to it is no farther than the farthest point of the cell is from the best other entry.
    const int32_t bound = *std::min_element(farthest, farthest + count);
    uint8_t candidates[256];
    size_t candidateCount = 0;
    for (size_t i = 0; i < count; ++i) {
        if (closest[i] <= bound) candidates[candidateCount++] = static_cast<uint8_t>(i);
    }
    // Candidates in palette order, so that the first of equally near ones wins.
    const auto nearestCandidate = [&](int32_t r, int32_t g, int32_t b) {
        uint8_t best = 0;
        int32_t bestDistance = std::numeric_limits<int32_t>::max();
        for (size_t j = 0; j < candidateCount; ++j) {
            const uint8_t i = candidates[j];
            const int32_t dr = r - red_[i];
            const int32_t dg = g - green_[i];
            const int32_t db = b - blue_[i];
            const int32_t d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    };
    // The colors that a given entry wins, ties going to the earlier entry, form a convex set:
    // if it wins all eight corners of the cell, it wins the whole cell.
    const uint8_t corner = nearestCandidate(low[0], low[1], low[2]);
    bool uniform = true;
    for (uint32_t k = 1; k < 8 && uniform; ++k) {
        uniform = nearestCandidate(low[0] + ((k & 4) != 0 ? span : 0), low[1] + ((k & 2) != 0 ? span : 0),
                                   low[2] + ((k & 1) != 0 ? span : 0)) == corner;
    }
    if (uniform) return corner;

    const size_t table = nearest_.size() / kColorsPerCell;
    for (int32_t r = low[0]; r <= low[0] + span; ++r) {
        for (int32_t g = low[1]; g <= low[1] + span; ++g) {
            for (int32_t b = low[2]; b <= low[2] + span; ++b) nearest_.push_back(nearestCandidate(r, g, b));
        }
    }
    return static_cast<uint32_t>(table);
}
