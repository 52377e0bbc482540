#include "image/quantize/nearest_color.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "image/quantize/color_vector.h"

namespace colorquant {

NearestColor::ZeroedStarts NearestColor::zeroedStarts(size_t count) {
    // calloc takes a table this large straight from the system, zeroed without being written.
    ZeroedStarts starts(static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t))));
    if (!starts) throw std::bad_alloc();
    return starts;
}

NearestColor::NearestColor(const std::vector<Pixel>& palette) {
    if (palette.empty() || palette.size() > 256) throw std::invalid_argument("NearestColor: 1 to 256 colors");
    tableOfCell_ = zeroedStarts(size_t{1} << (3 * kBits));
    blockList_ = zeroedStarts(size_t{1} << (3 * kBlockBits));
    nearest_.assign(kColorsPerCell, 0);
    blockCandidates_.push_back(0);
    for (size_t i = 0; i < palette.size(); ++i) {
        red_.push_back(palette[i].red);
        green_.push_back(palette[i].green);
        blue_.push_back(palette[i].blue);
        nearest_.insert(nearest_.end(), kColorsPerCell, static_cast<uint8_t>(i));
    }
    for (size_t first = 0; first < palette.size(); first += 4) {
        const auto entry = [&](size_t lane) { return palette[std::min(first + lane, palette.size() - 1)]; };
        const auto group = [&](uint8_t Pixel::*channel) {
            return Float4{static_cast<float>(entry(0).*channel), static_cast<float>(entry(1).*channel),
                          static_cast<float>(entry(2).*channel), static_cast<float>(entry(3).*channel)};
        };
        redGroups_.push_back(group(&Pixel::red));
        greenGroups_.push_back(group(&Pixel::green));
        blueGroups_.push_back(group(&Pixel::blue));
    }
}

size_t NearestColor::candidatesOfBlock(uint32_t block, uint8_t* candidates) const {
    // An entry can be nearest to some color of the box only if the closest point of the box
    // to it is no farther than the farthest point of the box is from the best other entry.
    // Four entries at a time, in floats: every value is a whole number below 2^24, exact.
    constexpr int32_t span = (kOffsetMask + 1) * kCellsPerBlockSide - 1;
    constexpr uint32_t blockMask = (1u << kBlockBits) - 1;
    const int32_t low[3] = {static_cast<int32_t>((block >> (2 * kBlockBits) & blockMask) * (span + 1)),
                            static_cast<int32_t>((block >> kBlockBits & blockMask) * (span + 1)),
                            static_cast<int32_t>((block & blockMask) * (span + 1))};
    const std::vector<Float4>* channels[3] = {&redGroups_, &greenGroups_, &blueGroups_};
    const size_t groups = redGroups_.size();
    const auto squaredFarthest = [&](size_t k) {
        Float4 sum = {};
        for (size_t c = 0; c < 3; ++c) {
            const Float4 value = (*channels[c])[k];
            const Float4 fromLowest = value - static_cast<float>(low[c]);
            const Float4 fromHighest = static_cast<float>(low[c] + span) - value;
            const Float4 across = fromLowest > fromHighest ? fromLowest : fromHighest;
            sum += static_cast<float>(kWeightOf[c]) * across * across;
        }
        return sum;
    };
    Float4 nearestFarthest = squaredFarthest(0);
    for (size_t k = 1; k < groups; ++k) {
        const Float4 farthest = squaredFarthest(k);
        nearestFarthest = farthest < nearestFarthest ? farthest : nearestFarthest;
    }
    const float bound = std::min(std::min(nearestFarthest[0], nearestFarthest[1]), std::min(nearestFarthest[2], nearestFarthest[3]));
    const size_t count = red_.size();
    size_t candidateCount = 0;
    for (size_t k = 0; k < groups; ++k) {
        Float4 closest = {};
        for (size_t c = 0; c < 3; ++c) {
            const Float4 value = (*channels[c])[k];
            const Float4 belowLowest = static_cast<float>(low[c]) - value;
            const Float4 aboveHighest = value - static_cast<float>(low[c] + span);
            Float4 outside = belowLowest > aboveHighest ? belowLowest : aboveHighest;
            outside = outside > 0.f ? outside : Float4{};
            closest += static_cast<float>(kWeightOf[c]) * outside * outside;
        }
        for (size_t lane = 0; lane < 4 && 4 * k + lane < count; ++lane) {
            if (closest[lane] <= bound) candidates[candidateCount++] = static_cast<uint8_t>(4 * k + lane);
        }
    }
    return candidateCount;
}

uint32_t NearestColor::tabulate(uint32_t cell) {
    constexpr int32_t span = kOffsetMask;
    constexpr uint32_t cellMask = (1u << kBits) - 1;
    const uint32_t cellOfChannel[3] = {cell >> (2 * kBits) & cellMask, cell >> kBits & cellMask, cell & cellMask};
    const int32_t low[3] = {static_cast<int32_t>(cellOfChannel[0] << kShift), static_cast<int32_t>(cellOfChannel[1] << kShift),
                            static_cast<int32_t>(cellOfChannel[2] << kShift)};
    // The cell's candidates among its block's: any entry nearest to a color of the cell is
    // nearest to a color of the block, so the block's list holds them all, and the same test
    // on the cell (exact, in whole numbers) leaves them in palette order. Cells met lie close
    // together, so most blocks' lists serve several cells.
    const uint32_t block = (cellOfChannel[0] / kCellsPerBlockSide) << (2 * kBlockBits) |
                           (cellOfChannel[1] / kCellsPerBlockSide) << kBlockBits | cellOfChannel[2] / kCellsPerBlockSide;
    if (blockList_[block] == kNoTable) {
        uint8_t found[256];
        const size_t foundCount = candidatesOfBlock(block, found);
        blockList_[block] = static_cast<uint32_t>(blockCandidates_.size());
        blockCandidates_.push_back(static_cast<uint8_t>(foundCount - 1));
        blockCandidates_.insert(blockCandidates_.end(), found, found + foundCount);
    }
    const uint8_t* const inBlock = blockCandidates_.data() + blockList_[block];
    const size_t inBlockCount = size_t{inBlock[0]} + 1;
    const auto squaredAcross = [&](uint8_t i, bool farthest) {
        const int32_t entry[3] = {red_[i], green_[i], blue_[i]};
        int32_t sum = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int32_t belowLowest = low[c] - entry[c];
            const int32_t aboveHighest = entry[c] - (low[c] + span);
            const int32_t across = farthest ? std::max(-belowLowest, -aboveHighest) : std::max({belowLowest, aboveHighest, 0});
            sum += kWeightOf[c] * across * across;
        }
        return sum;
    };
    int32_t bound = std::numeric_limits<int32_t>::max();
    for (size_t j = 1; j <= inBlockCount; ++j) bound = std::min(bound, squaredAcross(inBlock[j], true));
    uint8_t candidates[256];
    size_t candidateCount = 0;
    for (size_t j = 1; j <= inBlockCount; ++j) {
        if (squaredAcross(inBlock[j], false) <= bound) candidates[candidateCount++] = inBlock[j];
    }
    // Where all colors of the cell are compared, |color|^2 is the same for every entry: the
    // nearest is the one with the least |entry|^2 - 2 color . entry, which changes along
    // each channel by a fixed step. The cell's 64 colors go four at a time (the four blue
    // offsets of one red and green), all in whole numbers, so every comparison is exact.
    // Candidates in palette order, and only a strictly smaller value wins, so the first of
    // equally near ones does.
    using Lanes = int32_t __attribute__((vector_size(16)));
    constexpr int32_t side = span + 1;
    static_assert(side == 4, "four blue offsets to a vector");
    constexpr size_t rowsOfCell = static_cast<size_t>(side * side);  // the red and green offsets
    Lanes bestValue[rowsOfCell];
    Lanes bestIndex[rowsOfCell];
    for (size_t j = 0; j < candidateCount; ++j) {
        const uint8_t i = candidates[j];
        const int32_t entry[3] = {red_[i], green_[i], blue_[i]};
        const int32_t weighted[3] = {kWeightOf[0] * entry[0], kWeightOf[1] * entry[1], kWeightOf[2] * entry[2]};
        const int32_t atLow = weighted[0] * (entry[0] - 2 * low[0]) + weighted[1] * (entry[1] - 2 * low[1]) +
                              weighted[2] * (entry[2] - 2 * low[2]);
        const Lanes alongBlue = Lanes{0, 2, 4, 6} * -weighted[2];
        const Lanes index = Lanes{} + i;
        for (int32_t r = 0; r < side; ++r) {
            for (int32_t g = 0; g < side; ++g) {
                const size_t row = static_cast<size_t>(r * side + g);
                const Lanes value = alongBlue + (atLow - 2 * (r * weighted[0] + g * weighted[1]));
                if (j == 0) {
                    bestValue[row] = value;
                    bestIndex[row] = index;
                } else {
                    const Lanes nearer = value < bestValue[row];
                    bestValue[row] = nearer ? value : bestValue[row];
                    bestIndex[row] = nearer ? index : bestIndex[row];
                }
            }
        }
    }
    // A cell won wholly by one entry shares that entry's table.
    const int32_t first = bestIndex[0][0];
    bool uniform = true;
    for (size_t row = 0; row < rowsOfCell; ++row) {
        for (int lane = 0; lane < side; ++lane) uniform = uniform && bestIndex[row][lane] == first;
    }
    if (uniform) return static_cast<uint32_t>(first) + 1;

    const size_t table = nearest_.size() / kColorsPerCell;
    for (size_t row = 0; row < rowsOfCell; ++row) {
        for (int lane = 0; lane < side; ++lane) nearest_.push_back(static_cast<uint8_t>(bestIndex[row][lane]));
    }
    return static_cast<uint32_t>(table);
}

}  // namespace colorquant
