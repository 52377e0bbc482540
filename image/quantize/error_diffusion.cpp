#include "image/quantize/error_diffusion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "image/huge_pages.h"
#include "image/quantize/color_vector.h"
#include "image/quantize/nearest_color.h"
#include "image/quantize/parallel_ranges.h"

namespace {

// Of the part of an error beyond what its palette color's neighbourhood can take back, the
// share passed on. Inside the palette's reach a pixel's error is never larger than the
// distance from its color to the nearest other palette color, so nothing is lost where
// colors can be mixed; beyond it (colors the palette cannot mix, such as a dark corner
// deeper than any palette color) the error would otherwise grow row after row and break out
// as speckles of far-away colors. Of passing none of it on, 0.3 and all of it (speckles),
// 0.3 measured best on photographs at 64 colors, by butteraugli and by blurred PSNR alike.
constexpr float kExcessPassedOn = 0.3f;

// A color or an error as four floats, red, green, blue and an unused one, so that the three
// channels of a pixel go through each step of the pass together.
using Color4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

// Floyd and Steinberg's weights: ahead on this row, then behind, below and ahead on the next.
// The wider kernels of Jarvis, Judice and Ninke and of Sierra (three rows and two) spread the
// error farther and measured worse on photographs, by butteraugli and by blurred PSNR; Sierra's
// light kernel measured no better.
constexpr float kAhead = 7.f / 16;
constexpr float kBelowBehind = 3.f / 16;
constexpr float kBelow = 5.f / 16;
constexpr float kBelowAhead = 1.f / 16;

// Each pixel's color waits on the error of the pixel before it, so one row at a time leaves
// the processor idle most of the time. The picture is therefore drawn in bands of rows, each
// its own diffusion, several bands side by side in one loop (and bands on as many threads as
// there are). Each band but the first starts kLeadRows above its first row, on rows whose
// result the band above gives, so that its errors are already settled where its own rows
// begin and no seam shows. The bands follow from the picture's height alone.
constexpr size_t kBandRows = 128;
constexpr size_t kLeadRows = 8;
static_assert(kBandRows % 2 == 0 && kLeadRows % 2 == 0 && kLeadRows < kBandRows, "bands start on even rows");
constexpr size_t kBandsTogether = 4;
constexpr size_t kMaxWorkers = 64;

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

Color4 color4Of(Pixel p) {
    return Color4{static_cast<float>(p.red), static_cast<float>(p.green), static_cast<float>(p.blue), 0.f};
}

// A band: the rows its diffusion runs over, those of them it draws, and the errors carried
// to its current row and to the next, with one pixel of margin on either side to take what
// falls off the picture's edges.
struct Band {
    size_t firstRow = 0;
    size_t firstDrawn = 0;
    size_t endRow = 0;
    std::vector<Color4> thisRow;
    std::vector<Color4> nextRow;
};

// What one row of one band needs in the pixel loop.
struct Lane {
    const Pixel* source;
    Pixel* out;
    Color4* carried;
    Color4* below;
};

class BandPainter {
public:
    BandPainter(const std::vector<Pixel>& palette, NearestColor& nearestColor)
        : palette_(palette), room_(nearestOtherDistances(palette)), nearestColor_(nearestColor) {
        for (const Pixel& p : palette) colors_.push_back(color4Of(p));
    }

    // Draws pixel x of the lane's row, the row running towards x + ahead. The error passed on
    // along the row comes in and goes out in fromBefore, which stays in a register. The errors
    // for the next row are added behind and below, but set ahead below: no pixel before has
    // reached that one, which saves clearing the row.
    void drawPixel(const Lane& lane, size_t x, ptrdiff_t ahead, Color4& fromBefore) const {
        const Color4* carried = lane.carried + x + 1;
        Color4* below = lane.below + x + 1;
        const Color4 zero = {0.f, 0.f, 0.f, 0.f};
        const Color4 top = {255.f, 255.f, 255.f, 255.f};
        Color4 want = color4Of(lane.source[x]) + *carried + fromBefore;
        want = want < zero ? zero : want;
        want = want > top ? top : want;
        const Int4 rounded = __builtin_convertvector(want + 0.5f, Int4);
        const uint32_t index = nearestColor_.nearest(rounded[0], rounded[1], rounded[2]);
        lane.out[x] = palette_[index];
        Color4 error = want - colors_[index];
        // Past the room the error shrinks to kept + (length - kept) * kExcessPassedOn, without
        // a branch: whether a pixel is past it is more than a branch predictor can guess.
        const float squared = std::max(error[0] * error[0] + error[1] * error[1] + error[2] * error[2], 1e-6f);
        error *= std::min(1.f, kExcessPassedOn + (1 - kExcessPassedOn) * std::sqrt(room_[index] / squared));
        fromBefore = error * kAhead;
        below[-ahead] += error * kBelowBehind;
        below[0] += error * kBelow;
        below[ahead] = error * kBelowAhead;
    }

private:
    const std::vector<Pixel>& palette_;
    std::vector<Color4> colors_;
    std::vector<float> room_;
    NearestColor& nearestColor_;
};

// Draws the bands [first, last) side by side, row by row, always kBandsTogether lanes so that
// the pixel loop has a fixed shape: a lane without a band, or whose band has ended, runs on a
// row of black. Their first rows are all even, so on each round every band runs the same way.
// A lead row's result, like an idle lane's, goes to a row thrown away.
void drawBands(std::vector<Band>& bands, size_t first, size_t last, const std::vector<Pixel>& source, size_t width,
               std::vector<Pixel>& out, const BandPainter& painter) {
    std::vector<Pixel> black(width);
    std::vector<Pixel> discarded(width);
    std::vector<Band> idle(kBandsTogether);
    Band* laneBand[kBandsTogether];
    for (size_t lane = 0; lane < kBandsTogether; ++lane) {
        laneBand[lane] = first + lane < last ? &bands[first + lane] : &idle[lane];
        laneBand[lane]->thisRow.assign(width + 2, Color4{});
        laneBand[lane]->nextRow.assign(width + 2, Color4{});
    }
    for (size_t round = 0;; ++round) {
        Lane lanes[kBandsTogether];
        bool any = false;
        for (size_t lane = 0; lane < kBandsTogether; ++lane) {
            Band& band = *laneBand[lane];
            const size_t y = band.firstRow + round;
            const bool running = y < band.endRow;
            any = any || running;
            lanes[lane] = Lane{running ? source.data() + y * width : black.data(),
                               running && y >= band.firstDrawn ? out.data() + y * width : discarded.data(),
                               band.thisRow.data(), band.nextRow.data()};
        }
        if (!any) return;
        // Serpentine: every other row right to left, so that errors do not all drift one way.
        // The two entries below the row's first pixel are the only ones the row adds to
        // before setting them.
        const bool rightward = round % 2 == 0;
        Color4 fromBefore[kBandsTogether] = {};
        for (const Lane& lane : lanes) {
            Color4* start = lane.below + (rightward ? 1 : width);
            start[0] = Color4{};
            start[rightward ? -1 : 1] = Color4{};
        }
        if (rightward) {
            for (size_t x = 0; x < width; ++x) {
                for (size_t lane = 0; lane < kBandsTogether; ++lane) painter.drawPixel(lanes[lane], x, 1, fromBefore[lane]);
            }
        } else {
            for (size_t x = width; x-- > 0;) {
                for (size_t lane = 0; lane < kBandsTogether; ++lane) painter.drawPixel(lanes[lane], x, -1, fromBefore[lane]);
            }
        }
        for (Band* band : laneBand) std::swap(band->thisRow, band->nextRow);
    }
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

void diffuseErrors(const std::vector<Pixel>& source, int32_t width, int32_t height, const std::vector<Pixel>& colors,
                   std::vector<Pixel>& out) {
    if (colors.size() > 256 || (colors.empty() && !source.empty())) {
        throw std::invalid_argument("diffuseErrors: 1 to 256 colors");
    }
    if (width < 0 || height < 0 || source.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        throw std::invalid_argument("diffuseErrors: pixels do not match the size");
    }
    if (&out == &source) throw std::invalid_argument("diffuseErrors: out is the source");
    // Ties between equally near colors go to the earlier one: in a fixed order of the colors
    // themselves, whoever listed them.
    std::vector<Pixel> palette = colors;
    std::sort(palette.begin(), palette.end(), inColorOrder);
    palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
    if (out.size() != source.size()) {
        out.clear();
        out.reserve(source.size());
        adviseHugePages(out.data(), source.size() * sizeof(Pixel));
        out.resize(source.size());
    }
    if (source.empty()) return;
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);

    std::vector<Band> bands(blockCountOf(h, kBandRows));
    for (size_t b = 0; b < bands.size(); ++b) {
        bands[b].firstDrawn = b * kBandRows;
        bands[b].firstRow = b == 0 ? 0 : bands[b].firstDrawn - kLeadRows;
        bands[b].endRow = std::min(h, bands[b].firstDrawn + kBandRows);
    }
    // Each worker finds nearest colors with its own tables, which fill as colors are met.
    std::vector<std::optional<NearestColor>> nearestOfWorker(kMaxWorkers);
    forEachBlock(bands.size(), kBandsTogether, kMaxWorkers, [&](size_t first, size_t last, size_t worker) {
        if (!nearestOfWorker[worker]) nearestOfWorker[worker].emplace(palette);
        const BandPainter painter(palette, *nearestOfWorker[worker]);
        drawBands(bands, first, last, source, w, out, painter);
    });
}

std::vector<Pixel> reducedGridColors() {
    std::vector<Pixel> grid;
    for (int red = 0; red < 256; red += 64) {
        for (int green = 0; green < 256; green += 64) {
            for (int blue = 0; blue < 256; blue += 64) {
                grid.push_back(Pixel(static_cast<uint8_t>(blue), static_cast<uint8_t>(green), static_cast<uint8_t>(red)));
            }
        }
    }
    return grid;
}

void diffuseOnReducedGrid(const std::vector<Pixel>& source, int32_t width, int32_t height, std::vector<Pixel>& out) {
    diffuseErrors(source, width, height, reducedGridColors(), out);
}

