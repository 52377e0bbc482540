#include "image/quantize/color_quantize.h"

#include <new>

#include "image/quantize/cell_colors.h"
#include "image/quantize/color_histogram.h"
#include "image/quantize/color_vector.h"
#include "image/quantize/dark_weight.h"
#include "image/quantize/palette_ends.h"
#include "image/quantize/palette_mapping.h"
#include "image/quantize/palette_refine.h"
#include "image/quantize/palette_split.h"
#include "image/quantize/palette_view.h"
#include "image/quantize/parallel_ranges.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace colorquant {

namespace {

// The palette is searched for on at most this many points, merged cells where the picture
// has more; the result is then settled on at most kSettleCellLimit points, again merged cells
// where there are more, before the mapping places each pixel exactly.
constexpr size_t kSearchCellLimit = 8192;
constexpr size_t kSettleCellLimit = 32768;
// A small picture's palette is searched for on fewer points than it has colors: a round of the
// search measures every point against every cluster, here at most kSearchWorkPerPixel times
// the pixels, where on all of a 64 x 64 icon's colors the search took 70 to 90 % of its time.
// The clusters found then settle on every color. Fewer than kSearchPointsPerColor points per
// palette color leave too coarse a grid in the dark tones. From 362 x 362 pixels at 256 colors
// (fewer at fewer colors) the search keeps all the points it had.
constexpr size_t kSearchWorkPerPixel = 16;
constexpr size_t kSearchPointsPerColor = 8;
// The trades between clusters judge at most this many cells for each pixel of the picture: the
// most they can take at 8192 search points is 32 steps of 6 trials of 12 rounds, which a
// picture of 768 x 384 pixels or more affords in full, where a small picture's search would
// otherwise cost many times its other passes (an icon of 64 x 64 pixels and 3,000 colors: 90 %
// of its time).
constexpr size_t kTradeWorkPerPixel = 64;
// Settling clusters found on merged cells on finer ones moves a few cells at the borders for a
// few dozen rounds; past these the moves no longer change the palette's error measurably.
constexpr int kSettleRounds = 16;
constexpr int kFinalRounds = 4;
// Cells parted into eighths start further from where they settle than exact colors do from
// merged cells, and take a few more rounds.
constexpr int kFinerRounds = 10;
constexpr size_t kThreadedPixels = size_t{1} << 19;
// Below this a picture is done on one thread: the pool's wake-ups would cost more than the
// threads save.
constexpr size_t kAloneBelowPixels = size_t{1} << 16;

// Each group's cells, as groups of the cells they were merged from.
CellGroups spreadGroups(const CellGroups& groups, const MergedCells& merged) {
    CellGroups spread;
    spread.groupCount = groups.groupCount;
    spread.groupOf.reserve(merged.mergedOf.size());
    for (const uint32_t wide : merged.mergedOf) spread.groupOf.push_back(groups.groupOf[wide]);
    return spread;
}

std::vector<Pixel> colorsOf(const std::vector<ColorCell>& cells, const CellGroups& groups, PaletteUse use) {
    return use == PaletteUse::diffused ? bracketingColors(cells, groups) : meanColors(cells, groups);
}

// Settles groups found on a histogram of coarse cells on finer points: first on the coarse cells
// themselves, then on the eighths of the well-filled cells whose colors may not all share their
// nearest center, which a whole cell cannot show where palette colors crowd closer than a few
// cells apart. The other cells stay whole, and bounds carried over from the coarse cells spare
// the finer run the points that cannot move.
std::vector<Pixel> settleOnFinerCells(PixelSpan pixels, const ColorHistogram& histogram,
                                       const CellGroups& groups, PaletteUse use) {
    const std::vector<ColorCell>& cells = histogram.cells;
    const SettledGroups coarse = settleGroups(cells, groups, kFinalRounds, CellBounds{});
    const std::vector<bool> split = cellsOnBorders(histogram, coarse.groups.groupOf, coarse.centers);
    FinerCells finer = splitCells(pixels, histogram, split);
    for (size_t p = 0; p < finer.cells.size(); ++p) {
        if (split[finer.cellOf[p]]) weighCell(finer.cells[p]);
    }
    CellGroups finerGroups;
    finerGroups.groupCount = coarse.groups.groupCount;
    CellBounds bounds;
    for (size_t p = 0; p < finer.cells.size(); ++p) {
        const uint32_t i = finer.cellOf[p];
        finerGroups.groupOf.push_back(coarse.groups.groupOf[i]);
        const double away = split[i] ? std::sqrt(squaredDistance(finer.cells[p].mean, cells[i].mean)) : 0;
        bounds.upper.push_back(coarse.bounds.upper[i] + away);
        bounds.lower.push_back(std::max(0.0, coarse.bounds.lower[i] - away));
    }
    const SettledGroups settled = settleGroups(finer.cells, finerGroups, kFinerRounds, std::move(bounds));
    return colorsOf(finer.cells, settled.groups, use);
}

// The palette and what the mapping needs of the histogram to place the pixels. Without a
// palette when the picture has no more colors than asked: it is then its own rendering.
struct Choice {
    ColorHistogram histogram;
    std::vector<Pixel> palette;
    bool picturesOwnColors = false;
};

// The caller has checked withinBounds.
Choice choose(PixelSpan pixels, size_t limit, PaletteUse use = PaletteUse::mapped) {
    // Many palette colors in a small picture are placed on its exact colors, counted one by one
    // even where they spread over twice the usual number of cells: a small picture's table stays
    // small.
    const bool exactForMany = pixels.size() <= kThreadedPixels && limit > kManyPaletteColors;
    Choice choice;
    choice.histogram = buildColorHistogram(pixels, exactForMany ? kMaxExactCountCellLimit : kExactCountCellLimit);
    const ColorHistogram& histogram = choice.histogram;
    if (histogram.exactColors && histogram.cells.size() <= limit) {
        choice.picturesOwnColors = true;
        return choice;
    }
    weighCells(choice.histogram.cells);

    const MergedCells settling = mergeCells(histogram.cells, kSettleCellLimit, histogram.exactColors ? 24 : 3 * kCellBits);
    const size_t searchLimit =
        std::clamp(pixels.size() * kSearchWorkPerPixel / limit, kSearchPointsPerColor * limit, kSearchCellLimit);
    const MergedCells searching = coarsenCells(settling, searchLimit);
    // The trades take the steps they would take on every point: on fewer points each step costs
    // less, and more steps, which the pixels' bound would afford, cost more than they gain.
    uint64_t tradeWork = uint64_t{kTradeWorkPerPixel} * pixels.size();
    if (searchLimit < kSearchCellLimit) {
        const size_t everyPoint = coarsenCells(settling, kSearchCellLimit).cells.size();
        tradeWork = tradeWork * searching.cells.size() / std::max<size_t>(everyPoint, 1);
    }
    CellGroups groups =
        spreadGroups(refineGroups(searching.cells, splitIntoGroups(searching.cells, limit), tradeWork), searching);
    if (searching.cells.size() < settling.cells.size()) groups = settleGroups(settling.cells, groups, kSettleRounds);
    // Merged cells are too coarse where many palette colors crowd into a few tones (dark ones,
    // most often): the palette settles once more on the picture's own cells, its exact colors
    // where it was counted color by color, and where it was counted by coarse cells, on eighths
    // of the cells that straddle a border. Starting this close, few cells are still moving.
    if (limit > kManyPaletteColors && !histogram.exactColors) {
        choice.palette = settleOnFinerCells(pixels, histogram, spreadGroups(groups, settling), use);
        return choice;
    }
    if (limit > kManyPaletteColors && settling.cells.size() < histogram.cells.size()) {
        groups = settleGroups(histogram.cells, spreadGroups(groups, settling), kFinalRounds);
    } else {
        groups = spreadGroups(groups, settling);
    }
    choice.palette = colorsOf(histogram.cells, groups, use);
    return choice;
}

// Why a picture or a color count is refused before any work: the counting tables hold 32-bit
// tallies. The picture's sides are not known here: its pixels count as one row.
Failure refusal(PixelSpan pixels, int colorCount) {
    if (colorCount < kMinPaletteColors || colorCount > kMaxPaletteColors) return Failure::badColorCount();
    if (pixels.size() > kMaxPixelCount) return Failure::tooManyPixels("", pixels.size(), 1, kMaxPixelCount);
    return {};
}


// A small picture is done before threads would pay for themselves.
class ThreadsForSize {
public:
    explicit ThreadsForSize(PixelSpan pixels) {
        if (pixels.size() < kAloneBelowPixels) alone_.emplace();
    }

private:
    std::optional<OneThreadOnly> alone_;
};

// The colors of a histogram counted color by color, each cell one of them, in ascending order
// of red, then green, then blue (the cells go by coarse cell first).
std::vector<Pixel> exactColorsOf(const ColorHistogram& histogram) {
    std::vector<Pixel> colors;
    colors.reserve(histogram.cells.size());
    for (const ColorCell& cell : histogram.cells) {
        auto channel = [&](size_t c) { return static_cast<uint8_t>(cell.sum[c] / cell.count); };
        colors.push_back(Pixel(channel(2), channel(1), channel(0)));
    }
    std::sort(colors.begin(), colors.end(), inColorOrder);
    return colors;
}

void mapToChosen(PixelSpan pixels, size_t colorCount, std::vector<Pixel>& palette, IndexSink& sink) {
    const ThreadsForSize threads(pixels);
    Choice choice = choose(pixels, colorCount);
    if (choice.picturesOwnColors) choice.palette = exactColorsOf(choice.histogram);
    // The mapping needs the occupied cells alone: the cells' colors (megabytes for a photograph
    // counted color by color) go before its indices come.
    std::vector<ColorCell>().swap(choice.histogram.cells);
    mapToPalette(pixels, choice.palette, choice.histogram.occupiedCoarse, choice.histogram.occupiedCount, sink);
    palette = std::move(choice.palette);
}

}  // namespace

std::vector<Pixel> chosenPalette(PixelSpan pixels, size_t colorCount, PaletteUse use) {
    const ThreadsForSize threads(pixels);
    Choice choice = choose(pixels, colorCount, use);
    return choice.picturesOwnColors ? exactColorsOf(choice.histogram) : std::move(choice.palette);
}

Failure choosePalette(PixelSpan pixels, int colorCount, std::vector<Pixel>& palette, PaletteUse use) {
    if (Failure failure = refusal(pixels, colorCount); failure.failed()) return failure;
    try {
        palette = chosenPalette(pixels, static_cast<size_t>(colorCount), use);
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory();
    }
    return {};
}

Failure quantizeToIndices(PixelSpan pixels, int colorCount, std::vector<Pixel>& palette, IndexSink& sink) {
    if (Failure failure = refusal(pixels, colorCount); failure.failed()) return failure;
    try {
        mapToChosen(pixels, static_cast<size_t>(colorCount), palette, sink);
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory();
    }
    return {};
}

Failure quantizeToIndices(PixelSpan pixels, int colorCount, std::vector<Pixel>& palette,
                          std::vector<uint8_t>& indices) {
    IndicesInto sink(indices);
    return quantizeToIndices(pixels, colorCount, palette, sink);
}

Failure quantizeColors(std::vector<Pixel>& pixels, int colorCount, std::vector<Pixel>& palette) {
    if (Failure failure = refusal(pixels, colorCount); failure.failed()) return failure;
    try {
        const ThreadsForSize threads(pixels);
        Choice choice = choose(pixels, static_cast<size_t>(colorCount));
        if (choice.picturesOwnColors) {
            // The picture is its own rendering: no pass over its pixels.
            palette = exactColorsOf(choice.histogram);
            return {};
        }
        ColorsInto view(pixels.data(), true);
        mapToPalette(pixels, choice.palette, choice.histogram.occupiedCoarse, choice.histogram.occupiedCount, view);
        palette = std::move(choice.palette);
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory();
    }
    return {};
}

Failure quantizeColors(std::vector<Pixel>& pixels, int colorCount) {
    std::vector<Pixel> palette;
    return quantizeColors(pixels, colorCount, palette);
}

}  // namespace colorquant
