#include "image/quantize/alpha_palette.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "image/quantize/color_quantize.h"

namespace colorquant {

namespace {

// A partly transparent pixel weighs this much against an opaque one when the entries are
// shared out between the two kinds: edge pixels vary in four channels rather than three, but
// what they miss shows at their coverage only.
constexpr double kTranslucentShare = 1.0;

// Rounds of k-means after the split; fewer where there are many cells, so that a picture
// whose partly transparent pixels are a whole photograph still takes little time.
constexpr int kMeansRounds = 8;
constexpr double kMeansWork = double{1 << 26};

struct Budget {
    bool transparent = false;
    size_t opaque = 0;
    size_t translucent = 0;
};

Budget shareOut(const AlphaCensus& c, size_t colors) {
    Budget budget;
    const size_t visible = c.opaque + c.translucent;
    // One entry and pixels of both sides: it goes to the side that covers more.
    budget.transparent = c.transparent > 0 && (colors > 1 || visible == 0 || c.transparent > visible);
    const size_t left = colors - (budget.transparent ? 1 : 0);
    if (left == 0 || visible == 0) return budget;
    if (c.translucent == 0 || c.opaque == 0) {
        (c.translucent == 0 ? budget.opaque : budget.translucent) = left;
        return budget;
    }
    if (left == 1) {
        budget.opaque = 1;
        return budget;
    }
    const size_t exactTranslucent = c.fewTranslucent ? c.translucentColors.size() : SIZE_MAX;
    if (c.fewOpaque && exactTranslucent <= left && c.opaqueDistinct <= left - exactTranslucent) {
        budget.translucent = exactTranslucent;
    } else {
        const double weight = kTranslucentShare * static_cast<double>(c.translucent);
        const double share = static_cast<double>(left) * weight / (weight + static_cast<double>(c.opaque));
        budget.translucent = std::clamp<size_t>(static_cast<size_t>(std::lround(share)), 1, left - 1);
        budget.translucent = std::min(budget.translucent, exactTranslucent);
    }
    budget.opaque = left - budget.translucent;
    return budget;
}

// ---- Partly transparent entries: a split of the cells, then k-means.

struct Moments {
    double weight = 0;
    double sum[4] = {0, 0, 0, 0};
    double squares = 0;  // of the weighted squared lengths

    void add(const PremultipliedCell& cell) {
        weight += cell.count;
        double length = 0;
        for (int c = 0; c < 4; ++c) {
            sum[c] += cell.sum[c];
            const double mean = cell.sum[c] / cell.count;
            length += mean * mean;
        }
        squares += cell.count * length;
    }
    // The weighted squared distance of the cells' means to their common mean.
    double spread() const {
        if (weight == 0) return 0;
        double centered = squares;
        for (const double s : sum) centered -= s * s / weight;
        return std::max(0.0, centered);
    }
};

struct Box {
    size_t first;
    size_t last;
    double spread;
};

Moments momentsOf(const std::vector<PremultipliedCell>& cells, size_t first, size_t last) {
    Moments m;
    for (size_t i = first; i < last; ++i) m.add(cells[i]);
    return m;
}

// Cuts the box where the two parts' spreads add up least, along the channel over which its
// cells' means spread most; returns the end of the first part, or first where it holds a
// single cell.
size_t cutBox(std::vector<PremultipliedCell>& cells, const Box& box) {
    if (box.last - box.first < 2) return box.first;
    int axis = 0;
    double widest = -1;
    for (int c = 0; c < 4; ++c) {
        double low = 1e9, high = -1e9;
        for (size_t i = box.first; i < box.last; ++i) {
            const double mean = cells[i].sum[c] / cells[i].count;
            low = std::min(low, mean);
            high = std::max(high, mean);
        }
        if (high - low > widest) {
            widest = high - low;
            axis = c;
        }
    }
    const auto begin = cells.begin() + static_cast<ptrdiff_t>(box.first);
    const auto end = cells.begin() + static_cast<ptrdiff_t>(box.last);
    // Ties broken by the other channels, so that the order never depends on the sort's own.
    std::sort(begin, end, [axis](const PremultipliedCell& p, const PremultipliedCell& q) {
        for (int k = 0; k < 4; ++k) {
            const int c = (axis + k) % 4;
            const double a = p.sum[c] / p.count, b = q.sum[c] / q.count;
            if (a != b) return a < b;
        }
        return p.count < q.count;
    });
    const Moments whole = momentsOf(cells, box.first, box.last);
    Moments before;
    size_t best = box.first + 1;
    double bestSpread = INFINITY;
    for (size_t i = box.first; i + 1 < box.last; ++i) {
        before.add(cells[i]);
        Moments after;
        after.weight = whole.weight - before.weight;
        after.squares = whole.squares - before.squares;
        for (int c = 0; c < 4; ++c) after.sum[c] = whole.sum[c] - before.sum[c];
        const double spread = before.spread() + after.spread();
        if (spread < bestSpread) {
            bestSpread = spread;
            best = i + 1;
        }
    }
    return best;
}

// Centers of at most count groups of the cells, in the order the split made them.
std::vector<Premultiplied> splitCells(std::vector<PremultipliedCell>& cells, size_t count) {
    std::vector<Box> boxes{{0, cells.size(), momentsOf(cells, 0, cells.size()).spread()}};
    while (boxes.size() < count) {
        size_t widest = 0;
        for (size_t i = 1; i < boxes.size(); ++i) {
            if (boxes[i].spread > boxes[widest].spread) widest = i;
        }
        if (boxes[widest].spread <= 0) break;
        const Box box = boxes[widest];
        const size_t cut = cutBox(cells, box);
        if (cut == box.first) break;
        boxes[widest] = {box.first, cut, momentsOf(cells, box.first, cut).spread()};
        boxes.push_back({cut, box.last, momentsOf(cells, cut, box.last).spread()});
    }
    std::vector<Premultiplied> centers;
    for (const Box& box : boxes) {
        const Moments m = momentsOf(cells, box.first, box.last);
        Premultiplied center;
        for (int c = 0; c < 4; ++c) center.v[c] = static_cast<float>(m.sum[c] / m.weight);
        centers.push_back(center);
    }
    return centers;
}

// Lloyd's rounds over the cells' means; a center left with no cell is dropped.
std::vector<Premultiplied> settleCenters(const std::vector<PremultipliedCell>& cells, std::vector<Premultiplied> centers) {
    const double work = static_cast<double>(cells.size()) * static_cast<double>(centers.size());
    const int rounds = std::clamp(static_cast<int>(kMeansWork / std::max(work, 1.0)), 1, kMeansRounds);
    std::vector<Premultiplied> means(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) means[i] = cells[i].mean();
    for (int round = 0; round < rounds; ++round) {
        std::vector<Moments> groups(centers.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            size_t nearest = 0;
            float best = INFINITY;
            for (size_t k = 0; k < centers.size(); ++k) {
                const float d = premultipliedDistance(means[i], centers[k]);
                if (d < best) {
                    best = d;
                    nearest = k;
                }
            }
            groups[nearest].add(cells[i]);
        }
        std::vector<Premultiplied> moved;
        for (const Moments& g : groups) {
            if (g.weight == 0) continue;
            Premultiplied center;
            for (int c = 0; c < 4; ++c) center.v[c] = static_cast<float>(g.sum[c] / g.weight);
            moved.push_back(center);
        }
        centers = std::move(moved);
    }
    return centers;
}

uint8_t rounded(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0l, 255l)); }

// The straight entry nearest a premultiplied center; never fully transparent, since the pixels
// it stands for are not.
Rgba entryOf(const Premultiplied& center) {
    Rgba entry;
    entry.a = std::max<uint8_t>(1, rounded(center.v[3]));
    const double a = entry.a;
    entry.r = rounded(center.v[0] * 255 / a);
    entry.g = rounded(center.v[1] * 255 / a);
    entry.b = rounded(center.v[2] * 255 / a);
    return entry;
}

std::vector<Rgba> translucentEntries(const AlphaCensus& census, size_t count) {
    if (count == 0 || census.translucent == 0) return {};
    if (census.fewTranslucent && census.translucentColors.size() <= count) return census.translucentColors;
    std::vector<PremultipliedCell> cells = census.translucentCells;
    const std::vector<Premultiplied> centers = settleCenters(cells, splitCells(cells, count));
    std::vector<Rgba> entries;
    for (const Premultiplied& center : centers) entries.push_back(entryOf(center));
    return entries;
}

}  // namespace

AlphaPalette chooseAlphaPalette(const AlphaCensus& census, int colors) {
    const Budget budget = shareOut(census, static_cast<size_t>(colors));
    AlphaPalette palette;
    if (budget.transparent) {
        palette.transparent = 0;
        palette.entries.push_back(Rgba{0, 0, 0, 0});
    }
    const std::vector<Rgba> translucent = translucentEntries(census, budget.translucent);
    palette.entries.insert(palette.entries.end(), translucent.begin(), translucent.end());
    palette.opaqueFirst = palette.entries.size();
    // Entries the partly transparent pixels did not need go to the opaque ones.
    const size_t opaque = budget.opaque + (budget.opaque > 0 ? budget.translucent - translucent.size() : 0);
    if (opaque > 0) {
        const std::optional<std::vector<Pixel>> colorsOfOpaque = choosePalette(census.opaqueColors, static_cast<int>(opaque));
        for (const Pixel& p : colorsOfOpaque.value()) palette.entries.push_back(Rgba{p.red, p.green, p.blue, 255});
    }
    return palette;
}

}  // namespace colorquant
