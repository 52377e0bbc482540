// The nearest palette color of any color, for a pass that cannot map the picture in one sweep
// because each pixel's color depends on the pixels before it (error diffusion).
//
// As in the mapping stage, no color searches the whole palette: the color cube is cut into
// cells, and each cell lists the entries that can be nearest to some color in it, closest
// first. Lists are made the first time a cell is met, since diffused colors wander over cells
// that the picture's own colors never occupy.
#pragma once

#include <cstdint>
#include <vector>

#include "image/pixel.h"

class NearestColor {
public:
    // 1 to 256 colors (std::invalid_argument otherwise). Throws std::bad_alloc.
    explicit NearestColor(const std::vector<Pixel>& palette);

    // The index of the palette color nearest to (red, green, blue), each 0 to 255, by squared
    // distance; the earlier entry where two are equally near.
    uint32_t nearest(int32_t red, int32_t green, int32_t blue) {
        uint32_t& place = placeOfCell_[cellOf(red, green, blue)];
        if (place == kUnlisted) place = listCandidates(red, green, blue);
        const Candidate* candidate = &candidates_[place];
        const uint32_t count = candidate->index;  // the list's head holds its length
        ++candidate;
        uint32_t best = candidate[0].index;
        int32_t bestDistance = distance(candidate[0], red, green, blue);
        for (uint32_t j = 1; j < count && candidate[j].closest <= bestDistance; ++j) {
            const int32_t d = distance(candidate[j], red, green, blue);
            if (d < bestDistance || (d == bestDistance && candidate[j].index < best)) {
                bestDistance = d;
                best = candidate[j].index;
            }
        }
        return best;
    }

private:
    // A palette entry with its squared distance to the closest point of the cell.
    struct Candidate {
        int32_t closest;
        int16_t red, green, blue;
        uint16_t index;
    };

    static constexpr uint32_t kBits = 5;  // cells of 8 values a channel
    static constexpr uint32_t kShift = 8 - kBits;
    static constexpr uint32_t kUnlisted = UINT32_MAX;

    static uint32_t cellOf(int32_t red, int32_t green, int32_t blue) {
        return static_cast<uint32_t>(red >> kShift) << (2 * kBits) | static_cast<uint32_t>(green >> kShift) << kBits |
               static_cast<uint32_t>(blue >> kShift);
    }
    static int32_t distance(const Candidate& c, int32_t red, int32_t green, int32_t blue) {
        const int32_t dr = red - c.red;
        const int32_t dg = green - c.green;
        const int32_t db = blue - c.blue;
        return dr * dr + dg * dg + db * db;
    }
    // Appends the list of the cell holding the color; returns where its head stands.
    uint32_t listCandidates(int32_t red, int32_t green, int32_t blue);

    std::vector<Pixel> palette_;
    std::vector<uint32_t> placeOfCell_;
    std::vector<Candidate> candidates_;
};
