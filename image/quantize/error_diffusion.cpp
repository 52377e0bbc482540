#include "image/quantize/error_diffusion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "image/quantize/nearest_color.h"

namespace {

// Of the part of an error beyond what its palette color's neighbourhood can take back, the
// share passed on. Inside the palette's reach a pixel's error is never larger than the
// distance from its color to the nearest other palette color, so nothing is lost where
// colors can be mixed; beyond it (colors the palette cannot mix, such as a dark corner
// deeper than any palette color) the error would otherwise grow row after row and break out
// as speckles of far-away colors. 0.3 scored best on butteraugli and on blurred PSNR alike,
// between passing it all on (speckles) and none (banding at the palette's edge).
constexpr float kExcessPassedOn = 0.3f;

// Floyd and Steinberg's weights, in sixteenths: ahead on this row, then behind, below and
// ahead on the next. Wider kernels (Jarvis-Judice-Ninke, Stucki, Sierra) spread the error
// farther and measured worse on photographs, both by butteraugli and by blurred PSNR.
constexpr float kAhead = 7.f / 16;
constexpr float kBelowBehind = 3.f / 16;
constexpr float kBelow = 5.f / 16;
constexpr float kBelowAhead = 1.f / 16;

// Each palette color's squared distance to the nearest other one; 0 for a lone color.
std::vector<float> nearestOtherDistances(const std::vector<Pixel>& palette) {
    std::vector<float> distances(palette.size(), 0.f);
    if (palette.size() < 2) return distances;
    for (size_t i = 0; i < palette.size(); ++i) {
        int32_t nearest = std::numeric_limits<int32_t>::max();
        for (size_t j = 0; j < palette.size(); ++j) {
            if (j == i) continue;
            const int32_t dr = int32_t{palette[i].red} - palette[j].red;
            const int32_t dg = int32_t{palette[i].green} - palette[j].green;
            const int32_t db = int32_t{palette[i].blue} - palette[j].blue;
            nearest = std::min(nearest, dr * dr + dg * dg + db * db);
        }
        distances[i] = static_cast<float>(nearest);
    }
    return distances;
}

}  // namespace

std::vector<Pixel> distinctColors(const std::vector<Pixel>& pixels) {
    std::vector<uint64_t> seen(size_t{1} << 18, 0);  // one bit for each of the 2^24 colors
    for (const Pixel& p : pixels) {
        const uint32_t v = uint32_t{p.red} << 16 | uint32_t{p.green} << 8 | p.blue;
        seen[v >> 6] |= uint64_t{1} << (v & 63);
    }
    std::vector<Pixel> colors;
    for (size_t word = 0; word < seen.size(); ++word) {
        for (uint64_t bits = seen[word]; bits != 0; bits &= bits - 1) {
            const uint32_t v = static_cast<uint32_t>(word << 6 | static_cast<size_t>(__builtin_ctzll(bits)));
            colors.push_back(Pixel(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)));
        }
    }
    return colors;
}

void diffuseErrors(std::vector<Pixel>& pixels, int32_t width, int32_t height, const std::vector<Pixel>& palette) {
    if (palette.empty() || palette.size() > 256) throw std::invalid_argument("diffuseErrors: 1 to 256 colors");
    if (width < 0 || height < 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        throw std::invalid_argument("diffuseErrors: pixels do not match the size");
    }
    if (pixels.empty()) return;
    NearestColor nearestColor(palette);
    const std::vector<float> room = nearestOtherDistances(palette);

    // The errors carried to this row and to the next, three per pixel, with one pixel of
    // margin on either side to take what falls off the picture's edges.
    const size_t w = static_cast<size_t>(width);
    std::vector<float> thisRow((w + 2) * 3, 0.f);
    std::vector<float> nextRow((w + 2) * 3, 0.f);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        // Serpentine: every other row right to left, so that errors do not all drift one way.
        const bool rightward = y % 2 == 0;
        const ptrdiff_t ahead = rightward ? 3 : -3;
        Pixel* row = pixels.data() + y * w;
        for (size_t step = 0; step < w; ++step) {
            const size_t x = rightward ? step : w - 1 - step;
            float* carried = thisRow.data() + (x + 1) * 3;
            float* below = nextRow.data() + (x + 1) * 3;
            const float want[3] = {std::clamp(row[x].red + carried[0], 0.f, 255.f),
                                   std::clamp(row[x].green + carried[1], 0.f, 255.f),
                                   std::clamp(row[x].blue + carried[2], 0.f, 255.f)};
            const uint32_t index = nearestColor.nearest(static_cast<int32_t>(want[0] + 0.5f),
                                                        static_cast<int32_t>(want[1] + 0.5f),
                                                        static_cast<int32_t>(want[2] + 0.5f));
            const Pixel drawn = palette[index];
            row[x] = drawn;
            float error[3] = {want[0] - drawn.red, want[1] - drawn.green, want[2] - drawn.blue};
            const float squared = error[0] * error[0] + error[1] * error[1] + error[2] * error[2];
            if (squared > room[index]) {
                const float length = std::sqrt(squared);
                const float kept = std::sqrt(room[index]);
                const float scale = (kept + (length - kept) * kExcessPassedOn) / length;
                for (float& e : error) e *= scale;
            }
            for (size_t c = 0; c < 3; ++c) {
                carried[ahead + static_cast<ptrdiff_t>(c)] += error[c] * kAhead;
                below[-ahead + static_cast<ptrdiff_t>(c)] += error[c] * kBelowBehind;
                below[c] += error[c] * kBelow;
                below[ahead + static_cast<ptrdiff_t>(c)] += error[c] * kBelowAhead;
            }
        }
        std::swap(thisRow, nextRow);
        std::fill(nextRow.begin(), nextRow.end(), 0.f);
    }
}
