#include "image/quantize/error_diffusion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
constexpr float kAheadWeight = 7.f / 16;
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

// 1 / sqrt(x) from a table indexed by the exponent and the top mantissa bits of the float x:
// a few cycles where a square root and a division on each pixel's path take tens. Each entry
// is the value at its bucket's lower end, the largest in the bucket, so that an error within
// its room is never shortened. x is taken between 2^kLowestPower and 2^kHighestPower.
class InverseRoot {
public:
    InverseRoot() {
        for (size_t i = 0; i < kEntries; ++i) {
            const int power = static_cast<int>(i >> kMantissaBits) + kLowestPower;
            const double x = std::ldexp(1.0 + static_cast<double>(i & kMantissaMask) / (1 << kMantissaBits), power);
            table_[i] = static_cast<float>(1 / std::sqrt(x));
        }
    }
    float operator()(float x) const {
        x = std::min(std::max(x, std::ldexp(1.f, kLowestPower)), kHighest);
        uint32_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        return table_[(bits >> (23 - kMantissaBits)) - kLowestIndex];
    }

private:
    static constexpr int kLowestPower = -20;
    static constexpr int kHighestPower = 18;  // above 3 x 255^2, the longest error
    static constexpr int kMantissaBits = 6;
    static constexpr size_t kMantissaMask = (size_t{1} << kMantissaBits) - 1;
    static constexpr size_t kEntries = static_cast<size_t>(kHighestPower - kLowestPower) << kMantissaBits;
    static constexpr uint32_t kLowestIndex = static_cast<uint32_t>(127 + kLowestPower) << kMantissaBits;
    static constexpr float kHighest = 262143.f;  // the largest float below 2^kHighestPower in use
    float table_[kEntries];
};

// What one row of one band needs in the pixel loop.
struct Lane {
    const Pixel* source;
    Pixel* out;
    const Color4* carried;
    Color4* below;
};

class BandPainter {
public:
    BandPainter(const std::vector<Pixel>& palette, NearestColor& nearestColor)
        : palette_(palette), nearestColor_(nearestColor) {
        for (const Pixel& p : palette) colors_.push_back(color4Of(p));
        for (const float room : nearestOtherDistances(palette)) rootOfRoom_.push_back(std::sqrt(room));
    }

    // Draws the lanes' rows, each from its first pixel in the direction kAhead (1 or -1), the
    // lanes side by side so that each pixel's wait on the one before it is spent on the others.
    // The errors passed on along the row and the two still being summed below it stay in
    // registers; the entry below behind is stored once whole.
    template <ptrdiff_t kAhead>
    void drawRows(const Lane (&lanes)[kBandsTogether], size_t width) const {
        const Color4 zero = {0.f, 0.f, 0.f, 0.f};
        const Color4 top = {255.f, 255.f, 255.f, 255.f};
        // In locals: a pixel stored is bytes, which could alias any table held in memory.
        const Pixel* const palette = palette_.data();
        const Color4* const colors = colors_.data();
        const float* const rootOfRoom = rootOfRoom_.data();
        const uint32_t* const tableOfCell = nearestColor_.tableOfCell();
        const uint8_t* tables = nearestColor_.tables();
        Color4 fromBefore[kBandsTogether] = {};
        Color4 belowBehind[kBandsTogether] = {};
        Color4 belowHere[kBandsTogether] = {};
        const size_t start = kAhead > 0 ? 0 : width - 1;
        for (size_t step = 0; step < width; ++step) {
            const size_t x = kAhead > 0 ? start + step : start - step;
#pragma GCC unroll 4
            for (size_t lane = 0; lane < kBandsTogether; ++lane) {
                Color4 want = color4Of(lanes[lane].source[x]) + lanes[lane].carried[x + 1] + fromBefore[lane];
                want = want < zero ? zero : want;
                want = want > top ? top : want;
                const Int4 rounded = __builtin_convertvector(want + 0.5f, Int4);
                const uint32_t cell = NearestColor::cellOf(rounded[0], rounded[1], rounded[2]);
                uint32_t table = tableOfCell[cell];
                if (__builtin_expect(table == NearestColor::kNoTable, 0)) {
                    table = nearestColor_.addTable(cell);
                    tables = nearestColor_.tables();
                }
                const uint32_t index =
                    tables[size_t{table} * NearestColor::kColorsPerCell + NearestColor::placeOf(rounded[0], rounded[1], rounded[2])];
                lanes[lane].out[x] = palette[index];
                Color4 error = want - colors[index];
                // Past the room the error shrinks to kept + (length - kept) * kExcessPassedOn,
                // without a branch: whether a pixel is past it is more than a branch predictor
                // can guess.
                const float squared = error[0] * error[0] + error[1] * error[1] + error[2] * error[2];
                error *= std::min(1.f, kExcessPassedOn + (1 - kExcessPassedOn) * rootOfRoom[index] * inverseRoot_(squared));
                fromBefore[lane] = error * kAheadWeight;
                lanes[lane].below[static_cast<ptrdiff_t>(x) + 1 - kAhead] = belowBehind[lane] + error * kBelowBehind;
                belowBehind[lane] = belowHere[lane] + error * kBelow;
                belowHere[lane] = error * kBelowAhead;
            }
        }
        const size_t last = kAhead > 0 ? width - 1 : 0;
        for (size_t lane = 0; lane < kBandsTogether; ++lane) {
            lanes[lane].below[last + 1] = belowBehind[lane];
            lanes[lane].below[static_cast<ptrdiff_t>(last) + 1 + kAhead] = belowHere[lane];
        }
    }

private:
    const std::vector<Pixel>& palette_;
    std::vector<Color4> colors_;
    std::vector<float> rootOfRoom_;
    InverseRoot inverseRoot_;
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
        if (round % 2 == 0) {
            painter.drawRows<1>(lanes, width);
        } else {
            painter.drawRows<-1>(lanes, width);
        }
        for (Band* band : laneBand) std::swap(band->thisRow, band->nextRow);
    }
}

}  // namespace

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

