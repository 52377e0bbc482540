#include "viewer/picture_scaling.h"

#include <algorithm>
#include <array>
#include <vector>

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
    std::vector<uint32_t> source;    // the picture pixel of each tap
    std::vector<uint64_t> weight;    // its overlap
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
        for (uint64_t p = from / scale.numerator; p * scale.numerator < to; ++p) {
            const uint64_t overlap = std::min(to, (p + 1) * scale.numerator) - std::max(from, p * scale.numerator);
            taps.source.push_back(static_cast<uint32_t>(p));
            taps.weight.push_back(overlap);
            covered += overlap;
        }
        taps.begin.push_back(taps.source.size());
        taps.coverage.push_back(covered);
    }
    return taps;
}

uint8_t roundedMean(WideSum sum, uint64_t coverage) {
    return static_cast<uint8_t>((sum + coverage / 2) / coverage);
}

}  // namespace

int64_t scaledLength(int64_t length, Scale scale) {
    const uint64_t scaled = static_cast<uint64_t>(length) * scale.numerator / scale.denominator;
    return std::max<int64_t>(1, static_cast<int64_t>(scaled));
}

Image areaAveraged(const Image& picture, Scale scale) {
    Image scaled;
    if (picture.width <= 0 || picture.height <= 0) return scaled;
    const int64_t width = scaledLength(picture.width, scale);
    const int64_t height = scaledLength(picture.height, scale);
    const AxisTaps columns = axisTaps(picture.width, width, scale);
    const AxisTaps rows = axisTaps(picture.height, height, scale);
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
            const Pixel* const row = picture.pixels.data() + size_t{rows.source[r]} * static_cast<size_t>(picture.width);
            for (size_t i = 0; i < rowWidth; ++i) {
                std::array<uint64_t, 3> sum{};
                for (size_t t = columns.begin[i]; t < columns.begin[i + 1]; ++t) {
                    const Pixel& p = row[columns.source[t]];
                    const uint64_t w = columns.weight[t];
                    sum[0] += w * p.red;
                    sum[1] += w * p.green;
                    sum[2] += w * p.blue;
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

namespace {

// Sums of red, green and blue over blocks of the picture: a picture of its own, kept exact so
// that each halving adds four blocks of the one before instead of rounding twice.
struct BlockSums {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint32_t> sums;  // 3 per block, rows bottom first
};

// Up to 4^11 pixels of 255 stay below 2^32.
constexpr int32_t kMaxExactHalvings = 11;

Image meansOf(const BlockSums& blocks, uint32_t pixelsPerBlock) {
    Image means;
    means.width = static_cast<int32_t>(blocks.width);
    means.height = static_cast<int32_t>(blocks.height);
    means.pixels.resize(blocks.sums.size() / 3);
    for (size_t i = 0; i < means.pixels.size(); ++i) {
        means.pixels[i].red = static_cast<uint8_t>((blocks.sums[i * 3] + pixelsPerBlock / 2) / pixelsPerBlock);
        means.pixels[i].green = static_cast<uint8_t>((blocks.sums[i * 3 + 1] + pixelsPerBlock / 2) / pixelsPerBlock);
        means.pixels[i].blue = static_cast<uint8_t>((blocks.sums[i * 3 + 2] + pixelsPerBlock / 2) / pixelsPerBlock);
    }
    return means;
}

// Each block the sum of four: the values of element (x, y) of the finer level, three a block,
// come from at(x, y, channel).
template <typename At>
BlockSums halved(int64_t width, int64_t height, At at) {
    BlockSums blocks;
    blocks.width = width / 2;
    blocks.height = height / 2;
    blocks.sums.resize(static_cast<size_t>(blocks.width * blocks.height) * 3);
    uint32_t* out = blocks.sums.data();
    for (int64_t y = 0; y < blocks.height; ++y)
        for (int64_t x = 0; x < blocks.width; ++x)
            for (int channel = 0; channel < 3; ++channel)
                *out++ = at(2 * x, 2 * y, channel) + at(2 * x + 1, 2 * y, channel) + at(2 * x, 2 * y + 1, channel) +
                         at(2 * x + 1, 2 * y + 1, channel);
    return blocks;
}

}  // namespace

std::vector<Image> halvedCopies(const Image& picture, int32_t count) {
    std::vector<Image> copies;
    if (picture.width <= 0 || picture.height <= 0) return copies;
    const auto* const bytes = reinterpret_cast<const uint8_t*>(picture.pixels.data());
    const auto width = static_cast<int64_t>(picture.width);
    BlockSums blocks = halved(picture.width, picture.height, [bytes, width](int64_t x, int64_t y, int channel) {
        return uint32_t{bytes[static_cast<size_t>((y * width + x) * 3 + channel)]};
    });
    for (int32_t k = 1; k <= count; ++k) {
        // A side shorter than the block, or sums that would no longer fit: the general way.
        if (blocks.width == 0 || blocks.height == 0 || k > kMaxExactHalvings) {
            copies.push_back(areaAveraged(picture, Scale{1, uint64_t{1} << k}));
            continue;
        }
        copies.push_back(meansOf(blocks, uint32_t{1} << (2 * k)));
        if (k == count) break;
        const BlockSums& finer = blocks;
        blocks = halved(finer.width, finer.height, [&finer](int64_t x, int64_t y, int channel) {
            return finer.sums[static_cast<size_t>((y * finer.width + x) * 3 + channel)];
        });
    }
    return copies;
}
