#include "image/quantize/palette_kmeans.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "image/quantize/palette_limit.h"
#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

// Cells per block, and how many cells a round needs before its cells are judged in parallel.
constexpr size_t kCellBlock = 1024;
constexpr size_t kParallelCells = 4096;
// At most this many centers are measured again after a round, those whose shift exceeds
// kJumpFactor times that of every other center.
constexpr size_t kRemeasuredCenters = 4;
constexpr double kJumpFactor = 4;

// Four centers at a time where the processor has AVX2: the same operations on each center
// either way, so the same distances to the last bit.
__attribute__((target_clones("avx2", "default"))) void distancesToCenters(const Vector3& color,
                                                                          const CenterColumns& centers, double* out) {
    const size_t k = centers.red.size();
    const double w0 = kChannelWeight[0], w1 = kChannelWeight[1], w2 = kChannelWeight[2];
    for (size_t j = 0; j < k; ++j) {
        const double d0 = color[0] - centers.red[j];
        const double d1 = color[1] - centers.green[j];
        const double d2 = color[2] - centers.blue[j];
        out[j] = w0 * d0 * d0 + w1 * d1 * d1 + w2 * d2 * d2 + centers.absent[j];
    }
}

struct NearestTwo {
    uint32_t nearest = 0;
    double nearestSquared = kFar;
    double secondSquared = kFar;
};

// The smallest of n values, in independent runs so that the comparisons overlap, two values at
// a time where the processor can. The minimum is exact, so the order in which the values are
// compared does not matter.
double smallest(const double* values, size_t n) {
    size_t i = 0;
#ifdef __SSE2__
    __m128d run[2] = {_mm_set1_pd(kFar), _mm_set1_pd(kFar)};
    for (; i + 4 <= n; i += 4) {
        run[0] = _mm_min_pd(run[0], _mm_loadu_pd(values + i));
        run[1] = _mm_min_pd(run[1], _mm_loadu_pd(values + i + 2));
    }
    const __m128d both = _mm_min_pd(run[0], run[1]);
    double least = std::min(_mm_cvtsd_f64(both), _mm_cvtsd_f64(_mm_unpackhi_pd(both, both)));
#else
    double least = kFar;
#endif
    for (; i < n; ++i) least = std::min(least, values[i]);
    return least;
}

// The nearest center to a color and the squared distances to the nearest and the next nearest,
// the cell's own center (own, at ownSquared) winning ties and the earlier center among others.
// The two smallest are picked out in straight loops too: cheaper than branching on each center.
NearestTwo nearestTwo(const Vector3& color, const CenterColumns& centers, uint32_t own, double ownSquared) {
    const size_t k = centers.red.size();
    double distance[kMaxPaletteColors];
    distancesToCenters(color, centers, distance);
    distance[own] = kFar;
    const double least = smallest(distance, k);
    if (!(least < ownSquared)) return NearestTwo{own, ownSquared, least};
    uint32_t nearest = 0;
    while (distance[nearest] != least) ++nearest;
    distance[nearest] = kFar;
    return NearestTwo{nearest, least, std::min(ownSquared, smallest(distance, k))};
}

}  // namespace

void squaredDistances(const Vector3& color, const CenterColumns& centers, double* out) {
    distancesToCenters(color, centers, out);
}

KMeans::KMeans(const std::vector<ColorCell>& cells, const CellGroups& groups, size_t workers)
    : cells_(&cells), workers_(workers) {
    const size_t k = std::max<size_t>(groups.groupCount, 1);
    state_.clusterOf = groups.groupOf;
    state_.center.assign(k, Vector3{0, 0, 0});
    state_.count.assign(k, 0);
    state_.sum.assign(k, {0, 0, 0});
    for (size_t i = 0; i < cells.size(); ++i) add(i, state_.clusterOf[i]);
    centersFromSums();
    // No bounds yet: the first round looks at every cell.
    state_.upper.assign(cells.size(), kFar);
    state_.lower.assign(cells.size(), 0);
}

KMeans::KMeans(const std::vector<ColorCell>& cells, const CellGroups& groups, size_t workers, CellBounds bounds)
    : KMeans(cells, groups, workers) {
    if (bounds.upper.size() != cells.size() || bounds.lower.size() != cells.size()) return;
    state_.upper = std::move(bounds.upper);
    state_.lower = std::move(bounds.lower);
}

double KMeans::converge(int maxRounds) {
    for (int round = 0; round < maxRounds; ++round) {
        const size_t moved = assignCells() + reseedEmptyClusters();
        if (moved == 0) break;
    }
    return error();
}

CellGroups KMeans::groups() const {
    CellGroups result;
    result.groupOf = state_.clusterOf;
    result.groupCount = state_.center.size();
    return result;
}

// Cluster sums are exact integers, so moving cells in and out never drifts.
void KMeans::add(size_t cell, uint32_t k) {
    state_.count[k] += cells()[cell].count;
    for (size_t c = 0; c < 3; ++c) state_.sum[k][c] += cells()[cell].sum[c];
}

void KMeans::remove(size_t cell, uint32_t k) {
    state_.count[k] -= cells()[cell].count;
    for (size_t c = 0; c < 3; ++c) state_.sum[k][c] -= cells()[cell].sum[c];
}

void KMeans::moveCell(size_t cell, uint32_t to) {
    remove(cell, state_.clusterOf[cell]);
    add(cell, to);
    state_.clusterOf[cell] = to;
}

void KMeans::reassign(uint32_t cell, uint32_t to, bool forgetLower) {
    moveCell(cell, to);
    state_.upper[cell] = kFar;
    if (forgetLower) state_.lower[cell] = 0;
}

// Moves each center to the mean of its cells; returns how far each one went.
std::vector<double> KMeans::centersFromSums() {
    std::vector<double> shift(state_.center.size(), 0);
    for (size_t k = 0; k < state_.center.size(); ++k) {
        if (state_.count[k] == 0) continue;
        Vector3 next;
        for (size_t c = 0; c < 3; ++c) next[c] = static_cast<double>(state_.sum[k][c]) / static_cast<double>(state_.count[k]);
        shift[k] = std::sqrt(squaredDistance(next, state_.center[k]));
        state_.center[k] = next;
    }
    return shift;
}

// One round: each cell to its nearest center, then each center to its cells' mean. Every cell
// is judged against the centers and clusters as they stood when the round began, so the cells
// can be judged in parallel and the round's result does not depend on how.
size_t KMeans::assignCells() {
    const std::vector<ColorCell>& cells = this->cells();
    const size_t k = state_.center.size();
    std::vector<bool> live(k);
    for (size_t a = 0; a < k; ++a) live[a] = state_.count[a] != 0;
    // Half the gap from each center to the nearest other. On one thread only the centers whose
    // cells need a look are measured: late rounds look at few.
    std::vector<double> halfGap(k, kFar);
    std::vector<bool> measured(k, false);
    CenterColumns centers;
    centers.red.resize(k);
    centers.green.resize(k);
    centers.blue.resize(k);
    centers.absent.resize(k);
    for (size_t a = 0; a < k; ++a) {
        centers.red[a] = state_.center[a][0];
        centers.green[a] = state_.center[a][1];
        centers.blue[a] = state_.center[a][2];
        centers.absent[a] = live[a] ? 0 : kFar;
    }
    std::vector<double> gapSquared(k);
    auto measure = [&](uint32_t a) {
        measured[a] = true;
        distancesToCenters(state_.center[a], centers, gapSquared.data());
        gapSquared[a] = kFar;
        // The square root of the least square is the least root.
        halfGap[a] = std::sqrt(smallest(gapSquared.data(), k)) / 2;
    };
    const bool inParallel = workers_ > 1 && cells.size() >= kParallelCells;
    if (inParallel) {
        for (uint32_t a = 0; a < k; ++a) measure(a);
    }
    // The moves each block of cells found, applied once all are judged: few cells move, so
    // lists of them cost less than a target per cell.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> movesOf(inParallel ? blockCountOf(cells.size(), kCellBlock) : 0);
    size_t moved = 0;
    auto judge = [&](size_t first, size_t last, size_t) {
        std::vector<std::pair<uint32_t, uint32_t>>* moves = inParallel ? &movesOf[first / kCellBlock] : nullptr;
        if (moves != nullptr) moves->clear();
        for (size_t i = first; i < last; ++i) {
            if (state_.upper[i] <= state_.lower[i]) continue;
            const uint32_t own = state_.clusterOf[i];
            if (!measured[own]) measure(own);
            // A cell closer to its own center than half the gap to the next center stays.
            const double bound = std::max(halfGap[own], state_.lower[i]);
            if (state_.upper[i] <= bound) continue;
            const double reach = std::sqrt(squaredDistance(cells[i].mean, state_.center[own]));
            state_.upper[i] = reach;
            if (reach <= bound) continue;
            const NearestTwo found = nearestTwo(cells[i].mean, centers, own, reach * reach);
            const double nearestDistance = std::sqrt(found.nearestSquared);
            const double secondDistance = std::sqrt(found.secondSquared);
            if (found.nearest == own) {
                state_.lower[i] = secondDistance;
                continue;
            }
            if (moves != nullptr) {
                moves->emplace_back(static_cast<uint32_t>(i), found.nearest);
            } else {
                moveCell(i, found.nearest);
                ++moved;
            }
            state_.upper[i] = nearestDistance;
            state_.lower[i] = secondDistance;
        }
    };
    if (inParallel) {
        forEachBlock(cells.size(), kCellBlock, workers_, judge);
        for (const auto& moves : movesOf) {
            for (const auto& [cell, to] : moves) moveCell(cell, to);
            moved += moves.size();
        }
    } else {
        judge(0, cells.size(), 0);
    }
    followCenters(centersFromSums());
    return moved;
}

// Bounds follow the centers: the own center moved by its shift, any other by at most the
// largest shift of the others. A few centers that jumped far ahead of the rest, as those of a
// trade do, are measured again from every cell instead, so that the bound only has to allow for
// the shifts of the others: otherwise one jump would void every cell's bound at once.
void KMeans::followCenters(const std::vector<double>& shift) {
    const size_t k = shift.size();
    std::vector<uint32_t> bySize(k);
    std::iota(bySize.begin(), bySize.end(), 0u);
    const size_t candidates = std::min(kRemeasuredCenters, k - 1);
    std::partial_sort(bySize.begin(), bySize.begin() + static_cast<std::ptrdiff_t>(candidates + 1), bySize.end(),
                      [&](uint32_t a, uint32_t b) { return shift[a] != shift[b] ? shift[a] > shift[b] : a < b; });
    size_t jumped = 0;
    const double restShift = shift[bySize[candidates]];
    while (jumped < candidates && shift[bySize[jumped]] > kJumpFactor * restShift) ++jumped;
    const uint32_t farthest = bySize[jumped];
    const double secondShift = jumped + 1 < k ? shift[bySize[jumped + 1]] : 0;
    const std::vector<ColorCell>& cells = this->cells();
    auto follow = [&](size_t first, size_t last, size_t) {
        for (size_t i = first; i < last; ++i) {
            const uint32_t own = state_.clusterOf[i];
            state_.upper[i] += shift[own];
            double lower = state_.lower[i] - (own == farthest ? secondShift : shift[farthest]);
            for (size_t j = 0; j < jumped; ++j) {
                const uint32_t center = bySize[j];
                if (center != own) lower = std::min(lower, std::sqrt(squaredDistance(cells[i].mean, state_.center[center])));
            }
            state_.lower[i] = lower;
        }
    };
    // Each cell's bounds depend on that cell alone, so how the cells are shared out changes nothing.
    if (workers_ > 1 && cells.size() >= kParallelCells) {
        forEachBlock(cells.size(), kCellBlock, workers_, follow);
    } else {
        follow(0, cells.size(), 0);
    }
}

// Puts a center at the given color, keeping every other cell's lower bound valid.
void KMeans::placeCenter(uint32_t k, const Vector3& color) {
    state_.center[k] = color;
    for (size_t i = 0; i < cells().size(); ++i) {
        if (state_.clusterOf[i] == k) continue;
        state_.lower[i] = std::min(state_.lower[i], std::sqrt(squaredDistance(cells()[i].mean, color)));
    }
}

void KMeans::centerOnMean(uint32_t k) {
    Vector3 mean;
    for (size_t c = 0; c < 3; ++c) mean[c] = static_cast<double>(state_.sum[k][c]) / static_cast<double>(state_.count[k]);
    placeCenter(k, mean);
}

// A cluster left without cells restarts at the cell that costs the most where it is.
size_t KMeans::reseedEmptyClusters() {
    const std::vector<ColorCell>& cells = this->cells();
    size_t moved = 0;
    for (size_t k = 0; k < state_.center.size(); ++k) {
        if (state_.count[k] != 0) continue;
        size_t worst = 0;
        double worstCost = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            const double d = squaredDistance(cells[i].mean, state_.center[state_.clusterOf[i]]);
            const double cost = static_cast<double>(cells[i].count) * d;
            if (cost > worstCost) {
                worstCost = cost;
                worst = i;
            }
        }
        if (worstCost == 0) break;  // every cell sits on its center: nothing left to gain
        moveCell(worst, static_cast<uint32_t>(k));
        placeCenter(static_cast<uint32_t>(k), cells[worst].mean);
        state_.upper[worst] = 0;
        state_.lower[worst] = 0;
        ++moved;
    }
    return moved;
}

std::vector<double> KMeans::clusterErrors() const {
    std::vector<double> errors(state_.center.size(), 0);
    for (size_t i = 0; i < cells().size(); ++i) {
        const uint32_t own = state_.clusterOf[i];
        errors[own] += static_cast<double>(cells()[i].count) * squaredDistance(cells()[i].mean, state_.center[own]);
    }
    return errors;
}

double KMeans::error() const {
    const std::vector<double> errors = clusterErrors();
    return std::accumulate(errors.begin(), errors.end(), 0.0);
}

}  // namespace colorquant
