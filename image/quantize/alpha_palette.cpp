#include "image/quantize/alpha_palette.h"

#include <algorithm>
#include <cmath>

#include "image/quantize/color_quantize.h"

namespace colorquant {

namespace {

// Rounds of k-means after the split; fewer where there are many cells, so that a picture
// whose partly transparent pixels are a whole photograph still takes little time.
constexpr int kMeansRounds = 8;
constexpr double kMeansWork = double{1 << 26};

// ---- A split of cells of what pixels show, then k-means.

struct Moments {
    double weight = 0;
    double sum[4] = {0, 0, 0, 0};
    double squares = 0;  // of the weighted squared lengths

    void add(const SeenCell& cell) {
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

Moments momentsOf(const std::vector<SeenCell>& cells, size_t first, size_t last) {
    Moments m;
    for (size_t i = first; i < last; ++i) m.add(cells[i]);
    return m;
}

// Cuts the box where the two parts' spreads add up least, along the channel over which its
// cells' means spread most; returns the end of the first part, or first where it holds a
// single cell.
size_t cutBox(std::vector<SeenCell>& cells, const Box& box) {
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
    std::sort(begin, end, [axis](const SeenCell& p, const SeenCell& q) {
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

// Cuts the widest box until there are count, or none can be cut.
void splitBoxes(std::vector<SeenCell>& cells, std::vector<Box>& boxes, size_t count) {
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
}

Box wholeBox(const std::vector<SeenCell>& cells, size_t first, size_t last) {
    return Box{first, last, momentsOf(cells, first, last).spread()};
}

// Centers of at most count groups of the cells, in the order the split made them.
std::vector<Seen> splitCells(std::vector<SeenCell>& cells, size_t count) {
    std::vector<Box> boxes{wholeBox(cells, 0, cells.size())};
    splitBoxes(cells, boxes, count);
    std::vector<Seen> centers;
    for (const Box& box : boxes) {
        const Moments m = momentsOf(cells, box.first, box.last);
        Seen center;
        for (int c = 0; c < 4; ++c) center.v[c] = static_cast<float>(m.sum[c] / m.weight);
        centers.push_back(center);
    }
    return centers;
}

// Lloyd's rounds over the cells' means. A center left with no cell moves to the cell farthest
// from the center it went to, so that no entry is lost while there are cells to spend it on.
std::vector<Seen> settleCenters(const std::vector<SeenCell>& cells, std::vector<Seen> centers) {
    const double work = static_cast<double>(cells.size()) * static_cast<double>(centers.size());
    const int rounds = std::clamp(static_cast<int>(kMeansWork / std::max(work, 1.0)), 1, kMeansRounds);
    std::vector<Seen> means(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) means[i] = cells[i].mean();
    std::vector<float> away(cells.size());  // each cell's distance from its center
    for (int round = 0; round < rounds; ++round) {
        std::vector<Moments> groups(centers.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            size_t nearest = 0;
            float best = INFINITY;
            for (size_t k = 0; k < centers.size(); ++k) {
                const float d = seenDistance(means[i], centers[k]);
                if (d < best) {
                    best = d;
                    nearest = k;
                }
            }
            groups[nearest].add(cells[i]);
            away[i] = best;
        }
        std::vector<Seen> moved;
        for (const Moments& g : groups) {
            if (g.weight == 0) {
                const auto farthest = static_cast<size_t>(std::max_element(away.begin(), away.end()) - away.begin());
                // Where every cell is a center already, there is nothing left to take.
                if (away[farthest] <= 0) continue;
                moved.push_back(means[farthest]);
                away[farthest] = 0;
                continue;
            }
            Seen center;
            for (int c = 0; c < 4; ++c) center.v[c] = static_cast<float>(g.sum[c] / g.weight);
            moved.push_back(center);
        }
        centers = std::move(moved);
    }
    return centers;
}

uint8_t rounded(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0l, 255l)); }

// The straight entry nearest a center of what pixels show; never fully transparent, since the
// pixels it stands for are not.
RgbaEntry entryOf(const Seen& center) {
    RgbaEntry entry;
    entry.a = std::max<uint8_t>(1, rounded(alphaOf(center)));
    const double a = entry.a;
    // The color that, at the entry's own alpha, shows what the center shows.
    const auto straight = [&](int c) { return rounded((center.v[c] - (255 - a) / 2) * 255 / a); };
    entry.r = straight(0);
    entry.g = straight(1);
    entry.b = straight(2);
    return entry;
}

// The boxes of a split of both kinds' cells into at most count, never a box of one kind with
// the other, the widest box first whichever kind it holds; the number of them that hold partly
// transparent cells, and whether the cells ran out first.
struct SharedSplit {
    size_t translucent = 0;
    bool ranOut = false;
};

SharedSplit splitBothKinds(const std::vector<SeenCell>& opaque, const std::vector<SeenCell>& translucent, size_t count) {
    std::vector<SeenCell> cells = opaque;
    cells.insert(cells.end(), translucent.begin(), translucent.end());
    const size_t opaqueEnd = opaque.size();
    std::vector<Box> boxes{wholeBox(cells, 0, opaqueEnd), wholeBox(cells, opaqueEnd, cells.size())};
    splitBoxes(cells, boxes, count);
    SharedSplit split;
    split.translucent = static_cast<size_t>(
        std::count_if(boxes.begin(), boxes.end(), [opaqueEnd](const Box& box) { return box.first >= opaqueEnd; }));
    split.ranOut = boxes.size() < count;
    return split;
}

// How many of count entries the partly transparent pixels get, so that the entries go where
// they take away the most error: a split of both kinds' cells, and where that runs out of
// cells, of their colors themselves. Entries left even then go to the opaque pixels, whose
// palette is chosen from their colors (chooseAlphaPalette hands back those they cannot use).
// At least one for each kind.
size_t translucentShare(const AlphaCensus& c, size_t count) {
    SharedSplit split = splitBothKinds(c.opaqueCells, c.translucentCells, count);
    if (split.ranOut && !c.opaqueColorCells.empty() && !c.translucentColorCells.empty()) {
        split = splitBothKinds(c.opaqueColorCells, c.translucentColorCells, count);
    }
    return std::clamp<size_t>(split.translucent, 1, count - 1);
}

// How many entries each kind gets.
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
        budget.translucent = std::min(translucentShare(c, left), exactTranslucent);
    }
    budget.opaque = left - budget.translucent;
    return budget;
}

// Rounds of Lloyd's over the whole palette once both kinds have their entries, and the work
// they may take, in colors times entries, all rounds together.
constexpr int kSettleRounds = 4;
constexpr double kSettleWork = double{1 << 25};

// The entries moved, a few times over, each to the mean of what the colors drawn in it show:
// the split of each kind chose its entries for that kind alone, and by coarse cells, where the
// error that counts is that of every pixel over black and over white in the entry the mapping
// gives it, of either kind. Each color goes where the mapping sends it (an opaque one to the
// nearest opaque entry, a partly transparent one to the nearest of all), so every round lowers
// that error; an opaque entry stays opaque and the transparent one stays put.
void settleEntries(const std::vector<CountedColor>& colors, AlphaPalette& palette) {
    const size_t n = palette.entries.size();
    if (colors.empty() || n < 2) return;
    const double work = static_cast<double>(colors.size()) * static_cast<double>(n);
    const int rounds = std::clamp(static_cast<int>(kSettleWork / work), 0, kSettleRounds);
    std::vector<Seen> shown(colors.size());
    for (size_t i = 0; i < colors.size(); ++i) shown[i] = seen(colors[i].color);
    std::vector<Seen> entries(n);
    std::vector<float> missed(colors.size());  // each color's error, times its count
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < n; ++k) entries[k] = seen(palette.entries[k]);
        std::vector<Moments> groups(n);
        for (size_t i = 0; i < colors.size(); ++i) {
            size_t nearest = colors[i].color.a == 255 ? palette.opaqueFirst : 0;
            if (nearest == n) continue;
            float best = INFINITY;
            for (size_t k = nearest; k < n; ++k) {
                const float d = seenDistance(shown[i], entries[k]);
                if (d < best) {
                    best = d;
                    nearest = k;
                }
            }
            SeenCell one;
            one.count = colors[i].count;
            for (int c = 0; c < 4; ++c) one.sum[c] = shown[i].v[c] * one.count;
            groups[nearest].add(one);
            missed[i] = best * static_cast<float>(colors[i].count);
        }
        bool moved = false;
        for (size_t k = 0; k < n; ++k) {
            if (static_cast<int32_t>(k) == palette.transparent) continue;
            if (groups[k].weight == 0) {
                // An entry no color went to takes the color of its kind worst drawn.
                const bool opaque = k >= palette.opaqueFirst;
                size_t worst = colors.size();
                for (size_t i = 0; i < colors.size(); ++i) {
                    if ((colors[i].color.a == 255) != opaque || missed[i] <= 0) continue;
                    if (worst == colors.size() || missed[i] > missed[worst]) worst = i;
                }
                if (worst == colors.size()) continue;
                missed[worst] = 0;
                moved = true;
                palette.entries[k] = colors[worst].color;
                continue;
            }
            Seen center;
            for (int c = 0; c < 4; ++c) center.v[c] = static_cast<float>(groups[k].sum[c] / groups[k].weight);
            RgbaEntry entry = entryOf(center);
            if (k >= palette.opaqueFirst) {
                entry = RgbaEntry{rounded(center.v[0]), rounded(center.v[1]), rounded(center.v[2]), 255};
            }
            moved = moved || !(entry == palette.entries[k]);
            palette.entries[k] = entry;
        }
        if (!moved) break;
    }
}

// Trades tried once the entries have settled (16: a few more still gain on icons, at a cost
// in time), and the work they may take, in colors times entries over every pass of them all.
constexpr int kTrades = 16;
constexpr double kTradeWork = double{1 << 26};
// Passes over the colors one trade takes: the settling rounds, and the two sums of the error.
constexpr int kPassesPerTrade = kSettleRounds + 2;

// The error of every color in the entry the mapping gives it, times its count, summed; each
// color's share of it, and for each entry what drawing its colors in their next nearest entry
// would add.
double drawnError(const std::vector<CountedColor>& colors, const AlphaPalette& palette, std::vector<double>& missed,
                  std::vector<double>& loss) {
    const size_t n = palette.entries.size();
    std::vector<Seen> entries(n);
    for (size_t k = 0; k < n; ++k) entries[k] = seen(palette.entries[k]);
    missed.assign(colors.size(), 0);
    loss.assign(n, 0);
    double total = 0;
    for (size_t i = 0; i < colors.size(); ++i) {
        const Seen shown = seen(colors[i].color);
        size_t nearest = colors[i].color.a == 255 ? palette.opaqueFirst : 0;
        // With a single entry, of the other kind, a color may have none to go to.
        if (nearest == n) continue;
        float best = INFINITY, next = INFINITY;
        for (size_t k = nearest; k < n; ++k) {
            const float d = seenDistance(shown, entries[k]);
            if (d < best) {
                next = best;
                best = d;
                nearest = k;
            } else if (d < next) {
                next = d;
            }
        }
        missed[i] = best * colors[i].count;
        total += missed[i];
        loss[nearest] += (next - best) * colors[i].count;
    }
    return total;
}

// Lloyd's rounds stop where no single entry can move for the better, which leaves a small area
// of a color of its own (a light band along a flat header) drawn in far entries while two
// entries split a large area between them for little; and the share of entries each kind got
// was guessed from coarse cells. So the entry, of either kind, whose colors lose least by going
// to their next nearest is moved to the color worst drawn, changing kinds where that color's
// kind is not its own, and the entries settle again; kept only where the whole error falls, the
// next worst color tried where it does not.
void tradeEntries(const std::vector<CountedColor>& colors, AlphaPalette& palette) {
    const size_t n = palette.entries.size();
    if (colors.empty() || n < 2) return;
    const double work = static_cast<double>(colors.size()) * static_cast<double>(n) * kPassesPerTrade;
    const int trades = std::clamp(static_cast<int>(kTradeWork / std::max(work, 1.0)), 0, kTrades);
    std::vector<double> missed, loss;
    double error = drawnError(colors, palette, missed, loss);
    const bool hasOpaque = std::any_of(colors.begin(), colors.end(), [](const CountedColor& c) { return c.color.a == 255; });
    for (int trade = 0; trade < trades; ++trade) {
        if (*std::max_element(missed.begin(), missed.end()) <= 0) return;
        const auto worst = static_cast<size_t>(std::max_element(missed.begin(), missed.end()) - missed.begin());
        const bool opaque = colors[worst].color.a == 255;
        const bool lastOpaque = n - palette.opaqueFirst == 1 && hasOpaque;
        size_t cheapest = n;
        for (size_t k = 0; k < n; ++k) {
            if (static_cast<int32_t>(k) == palette.transparent) continue;
            // Opaque pixels keep an entry of their own kind.
            if (!opaque && k >= palette.opaqueFirst && lastOpaque) continue;
            if (cheapest == n || loss[k] < loss[cheapest]) cheapest = k;
        }
        if (cheapest == n || !std::isfinite(loss[cheapest])) return;
        // An entry of the other kind changes sides at the edge between the kinds.
        AlphaPalette tried = palette;
        size_t place = cheapest;
        if (opaque && cheapest < tried.opaqueFirst) {
            std::swap(tried.entries[cheapest], tried.entries[tried.opaqueFirst - 1]);
            place = --tried.opaqueFirst;
        } else if (!opaque && cheapest >= tried.opaqueFirst) {
            std::swap(tried.entries[cheapest], tried.entries[tried.opaqueFirst]);
            place = tried.opaqueFirst++;
        }
        tried.entries[place] = colors[worst].color;
        settleEntries(colors, tried);
        std::vector<double> triedMissed, triedLoss;
        const double triedError = drawnError(colors, tried, triedMissed, triedLoss);
        if (triedError >= error) {
            // Not this color, then; the next worst may still gain.
            missed[worst] = 0;
            continue;
        }
        palette = std::move(tried);
        error = triedError;
        missed = std::move(triedMissed);
        loss = std::move(triedLoss);
    }
}

std::vector<RgbaEntry> translucentEntries(const AlphaCensus& census, size_t count) {
    if (count == 0 || census.translucent == 0) return {};
    if (census.fewTranslucent && census.translucentColors.size() <= count) return census.translucentColors;
    // Fewer cells than entries would leave entries unused: the colors themselves are split.
    const bool fewCells = census.translucentCells.size() < count && !census.translucentColorCells.empty();
    std::vector<SeenCell> cells = fewCells ? census.translucentColorCells : census.translucentCells;
    const std::vector<Seen> centers = settleCenters(cells, splitCells(cells, count));
    std::vector<RgbaEntry> entries;
    for (const Seen& center : centers) entries.push_back(entryOf(center));
    return entries;
}

}  // namespace

AlphaPalette chooseAlphaPalette(const AlphaCensus& census, int colors) {
    Budget budget = shareOut(census, static_cast<size_t>(colors));
    // Opaque pixels of fewer colors than their share need no more entries than they have
    // colors; the partly transparent ones may use the rest.
    if (census.fewOpaque && budget.translucent > 0 && budget.opaque > census.opaqueDistinct) {
        budget.translucent += budget.opaque - census.opaqueDistinct;
        budget.opaque = census.opaqueDistinct;
    }
    AlphaPalette palette;
    palette.fewColors = !census.visibleColors.empty();
    if (budget.transparent) {
        palette.transparent = 0;
        palette.entries.push_back(RgbaEntry{0, 0, 0, 0});
    }
    const std::vector<RgbaEntry> translucent = translucentEntries(census, budget.translucent);
    palette.entries.insert(palette.entries.end(), translucent.begin(), translucent.end());
    palette.opaqueFirst = palette.entries.size();
    // Entries the partly transparent pixels did not need go to the opaque ones.
    const size_t opaque = budget.opaque + (budget.opaque > 0 ? budget.translucent - translucent.size() : 0);
    if (opaque > 0) {
        for (const Pixel& p : chosenPalette(census.opaqueColors, opaque)) {
            palette.entries.push_back(RgbaEntry{p.red, p.green, p.blue, 255});
        }
    }
    // A palette that holds every color already is left as it is.
    if (census.visibleColors.size() + (census.transparent > 0 ? 1 : 0) > static_cast<size_t>(colors)) {
        settleEntries(census.visibleColors, palette);
        tradeEntries(census.visibleColors, palette);
    }
    return palette;
}

}  // namespace colorquant
