#include "image/quantize/palette_refine.h"

#include "image/quantize/parallel_ranges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

using Vector3 = std::array<double, 3>;

// A k-means run ends when no cell moves; this only guards against an endless tail of moves.
constexpr int kMaxRounds = 500;
// A trade splits one of this many clusters of largest error.
constexpr size_t kSplitCandidates = 8;
constexpr int kMaxTrades = 32;
// Settling clusters found on merged cells on the full cells moves a few cells at the borders
// for a few dozen rounds; past these the moves no longer change the palette's error measurably.
constexpr int kSettleRounds = 16;
// A trade is judged after this many rounds: by then it has shown most of what it gains.
constexpr int kTrialRounds = 20;
// Cells per block and threads at most when a round's cells are judged side by side.
constexpr size_t kCellBlock = 1024;
constexpr size_t kMaxWorkers = 8;
constexpr size_t kSideBySideCells = 4096;
constexpr size_t kMaxCenters = 256;
constexpr double kFar = std::numeric_limits<double>::infinity();

double squaredDistance(const double* a, const double* b) {
    const double d0 = a[0] - b[0];
    const double d1 = a[1] - b[1];
    const double d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// Everything a trade may have to take back.
struct Clustering {
    std::vector<uint32_t> clusterOf;  // per cell
    std::vector<Vector3> center;
    std::vector<uint64_t> count;
    std::vector<std::array<uint64_t, 3>> sum;
    // Per cell, bounds on the distance to its own center (upper) and to every other center
    // (lower): while upper <= lower the cell cannot move and is not looked at (Hamerly's method).
    std::vector<double> upper;
    std::vector<double> lower;
};

class KMeans {
public:
    // workers: how many threads a round may use; trials, which run side by side, use one.
    KMeans(const std::vector<ColorCell>& cells, const CellGroups& groups, size_t workers)
        : cells_(cells), workers_(workers) {
        const size_t k = std::max<size_t>(groups.groupCount, 1);
        state_.clusterOf = groups.groupOf;
        state_.center.assign(k, Vector3{0, 0, 0});
        state_.count.assign(k, 0);
        state_.sum.assign(k, {0, 0, 0});
        for (size_t i = 0; i < cells_.size(); ++i) add(i, state_.clusterOf[i]);
        centersFromSums();
        // No bounds yet: the first round looks at every cell.
        state_.upper.assign(cells_.size(), kFar);
        state_.lower.assign(cells_.size(), 0);
    }

    // Lloyd's rounds until no cell moves. Returns the squared error over all pixels, less the
    // error within the cells, which no palette changes.
    double converge(int maxRounds = kMaxRounds) {
        for (int round = 0; round < maxRounds; ++round) {
            const size_t moved = assignCells() + reseedEmptyClusters();
            if (moved == 0) break;
        }
        return error();
    }

    // Trades as long as one lowers the error. Each step tries splitting each of the clusters
    // of largest error, side by side, and keeps the trade that lowers the error most.
    void trade(double currentError) {
        for (int step = 0; step < kMaxTrades; ++step) {
            std::vector<KMeans> trials(kSplitCandidates, *this);
            for (KMeans& trial : trials) trial.workers_ = 1;
            std::vector<double> errors(kSplitCandidates, kFar);
            forEachBlock(kSplitCandidates, 1, kSplitCandidates, [&](size_t rank, size_t, size_t) {
                if (trials[rank].tryTrade(rank)) errors[rank] = trials[rank].converge(kTrialRounds);
            });
            const size_t best = static_cast<size_t>(std::min_element(errors.begin(), errors.end()) - errors.begin());
            if (!(errors[best] < currentError * (1 - 1e-9))) break;
            currentError = errors[best];
            state_ = std::move(trials[best].state_);
        }
        converge();
    }

    CellGroups groups() const {
        CellGroups result;
        result.groupOf = state_.clusterOf;
        result.groupCount = state_.center.size();
        return result;
    }

private:
    // Cluster sums are exact integers, so moving cells in and out never drifts.
    void add(size_t cell, uint32_t k) {
        state_.count[k] += cells_[cell].count;
        for (size_t c = 0; c < 3; ++c) state_.sum[k][c] += cells_[cell].sum[c];
    }
    void remove(size_t cell, uint32_t k) {
        state_.count[k] -= cells_[cell].count;
        for (size_t c = 0; c < 3; ++c) state_.sum[k][c] -= cells_[cell].sum[c];
    }
    void moveCell(size_t cell, uint32_t to) {
        remove(cell, state_.clusterOf[cell]);
        add(cell, to);
        state_.clusterOf[cell] = to;
    }

    // Moves each center to the mean of its cells; returns how far each one went.
    std::vector<double> centersFromSums() {
        std::vector<double> shift(state_.center.size(), 0);
        for (size_t k = 0; k < state_.center.size(); ++k) {
            if (state_.count[k] == 0) continue;
            Vector3 next;
            for (size_t c = 0; c < 3; ++c) {
                next[c] = static_cast<double>(state_.sum[k][c]) / static_cast<double>(state_.count[k]);
            }
            shift[k] = std::sqrt(squaredDistance(next.data(), state_.center[k].data()));
            state_.center[k] = next;
        }
        return shift;
    }

    // One round: each cell to its nearest center, then each center to its cells' mean. Every
    // cell is judged against the centers and clusters as they stood when the round began, so
    // the cells can be judged side by side and the round's result does not depend on how.
    size_t assignCells() {
        const size_t k = state_.center.size();
        std::vector<bool> live(k);
        for (size_t a = 0; a < k; ++a) live[a] = state_.count[a] != 0;
        // Half the gap from each center to the nearest other. Alone, only the centers whose
        // cells need a look are measured: late rounds look at few.
        std::vector<double> halfGap(k, kFar);
        std::vector<bool> measured(k, false);
        auto measure = [&](uint32_t a) {
            measured[a] = true;
            for (size_t b = 0; b < k; ++b) {
                if (b == a || !live[b]) continue;
                const double gap = std::sqrt(squaredDistance(state_.center[a].data(), state_.center[b].data()));
                halfGap[a] = std::min(halfGap[a], gap / 2);
            }
        };
        const bool sideBySide = workers_ > 1 && cells_.size() >= kSideBySideCells;
        if (sideBySide) {
            for (uint32_t a = 0; a < k; ++a) measure(a);
        }
        // The centers channel by channel; a cluster without cells is never nearest.
        std::vector<double> red(k), green(k), blue(k), absent(k);
        for (size_t a = 0; a < k; ++a) {
            red[a] = state_.center[a][0];
            green[a] = state_.center[a][1];
            blue[a] = state_.center[a][2];
            absent[a] = live[a] ? 0 : kFar;
        }
        std::vector<uint32_t> target;
        if (sideBySide) target.assign(cells_.size(), UINT32_MAX);
        size_t moved = 0;
        auto judge = [&](size_t first, size_t last, size_t) {
            for (size_t i = first; i < last; ++i) {
                if (state_.upper[i] <= state_.lower[i]) continue;
                const uint32_t own = state_.clusterOf[i];
                if (!measured[own]) measure(own);
                // A cell closer to its own center than half the gap to the next center stays.
                const double bound = std::max(halfGap[own], state_.lower[i]);
                if (state_.upper[i] <= bound) continue;
                const double reach = std::sqrt(squaredDistance(cells_[i].mean, state_.center[own].data()));
                state_.upper[i] = reach;
                if (reach <= bound) continue;
                // Measuring every center in one straight loop, which the compiler does several
                // centers at a time, is cheaper than picking out those close enough to matter.
                const double* mean = cells_[i].mean;
                double distance[kMaxCenters];
                for (uint32_t j = 0; j < k; ++j) {
                    const double d0 = mean[0] - red[j];
                    const double d1 = mean[1] - green[j];
                    const double d2 = mean[2] - blue[j];
                    distance[j] = d0 * d0 + d1 * d1 + d2 * d2 + absent[j];
                }
                distance[own] = kFar;
                uint32_t nearest = own;
                double nearestDistance = reach * reach;
                double secondDistance = kFar;
                for (uint32_t j = 0; j < k; ++j) {
                    const double d = distance[j];
                    if (d < nearestDistance) {
                        secondDistance = nearestDistance;
                        nearestDistance = d;
                        nearest = j;
                    } else if (d < secondDistance) {
                        secondDistance = d;
                    }
                }
                nearestDistance = std::sqrt(nearestDistance);
                secondDistance = std::sqrt(secondDistance);
                if (nearest == own) {
                    state_.lower[i] = secondDistance;
                } else {
                    if (sideBySide) {
                        target[i] = nearest;
                    } else {
                        moveCell(i, nearest);
                        ++moved;
                    }
                    state_.upper[i] = nearestDistance;
                    state_.lower[i] = secondDistance;
                }
            }
        };
        if (sideBySide) {
            forEachBlock(cells_.size(), kCellBlock, workers_, judge);
            for (size_t i = 0; i < cells_.size(); ++i) {
                if (target[i] == UINT32_MAX) continue;
                moveCell(i, target[i]);
                ++moved;
            }
        } else {
            judge(0, cells_.size(), 0);
        }
        const std::vector<double> shift = centersFromSums();
        // Bounds follow the centers: the own center moved by its shift, any other by at most
        // the largest shift of the others.
        size_t farthest = 0;
        for (size_t a = 1; a < k; ++a) {
            if (shift[a] > shift[farthest]) farthest = a;
        }
        double secondShift = 0;
        for (size_t a = 0; a < k; ++a) {
            if (a != farthest) secondShift = std::max(secondShift, shift[a]);
        }
        for (size_t i = 0; i < cells_.size(); ++i) {
            const uint32_t own = state_.clusterOf[i];
            state_.upper[i] += shift[own];
            state_.lower[i] -= own == farthest ? secondShift : shift[farthest];
        }
        return moved;
    }

    // Puts a center at the given color, keeping every other cell's lower bound valid.
    void placeCenter(uint32_t k, const Vector3& color) {
        state_.center[k] = color;
        for (size_t i = 0; i < cells_.size(); ++i) {
            if (state_.clusterOf[i] == k) continue;
            state_.lower[i] = std::min(state_.lower[i], std::sqrt(squaredDistance(cells_[i].mean, color.data())));
        }
    }

    // A cluster left without cells restarts at the cell that costs the most where it is.
    size_t reseedEmptyClusters() {
        size_t moved = 0;
        for (size_t k = 0; k < state_.center.size(); ++k) {
            if (state_.count[k] != 0) continue;
            size_t worst = 0;
            double worstCost = 0;
            for (size_t i = 0; i < cells_.size(); ++i) {
                const double d = squaredDistance(cells_[i].mean, state_.center[state_.clusterOf[i]].data());
                const double cost = static_cast<double>(cells_[i].count) * d;
                if (cost > worstCost) {
                    worstCost = cost;
                    worst = i;
                }
            }
            if (worstCost == 0) break;  // every cell sits on its center: nothing left to gain
            moveCell(worst, static_cast<uint32_t>(k));
            placeCenter(static_cast<uint32_t>(k), Vector3{cells_[worst].mean[0], cells_[worst].mean[1], cells_[worst].mean[2]});
            state_.upper[worst] = 0;
            state_.lower[worst] = 0;
            ++moved;
        }
        return moved;
    }

    std::vector<double> clusterErrors() const {
        std::vector<double> errors(state_.center.size(), 0);
        for (size_t i = 0; i < cells_.size(); ++i) {
            const uint32_t own = state_.clusterOf[i];
            errors[own] += static_cast<double>(cells_[i].count) * squaredDistance(cells_[i].mean, state_.center[own].data());
        }
        return errors;
    }

    double error() const {
        const std::vector<double> errors = clusterErrors();
        return std::accumulate(errors.begin(), errors.end(), 0.0);
    }

    // Splits the cluster of the given rank by error and merges the two closest others (by the
    // error their union adds) to free a center for it. False if no such trade exists.
    bool tryTrade(size_t rank) {
        const size_t k = state_.center.size();
        const std::vector<double> errors = clusterErrors();
        std::vector<uint32_t> byError(k);
        std::iota(byError.begin(), byError.end(), 0u);
        std::stable_sort(byError.begin(), byError.end(), [&](uint32_t a, uint32_t b) { return errors[a] > errors[b]; });
        if (rank >= k || errors[byError[rank]] <= 0) return false;
        const uint32_t split = byError[rank];

        double cheapest = kFar;
        uint32_t freed = 0;
        uint32_t keeper = 0;
        for (uint32_t a = 0; a < k; ++a) {
            if (a == split || state_.count[a] == 0) continue;
            for (uint32_t b = a + 1; b < k; ++b) {
                if (b == split || state_.count[b] == 0) continue;
                const double na = static_cast<double>(state_.count[a]);
                const double nb = static_cast<double>(state_.count[b]);
                const double cost =
                    na * nb / (na + nb) * squaredDistance(state_.center[a].data(), state_.center[b].data());
                if (cost < cheapest) {
                    cheapest = cost;
                    freed = state_.count[a] < state_.count[b] ? a : b;
                    keeper = freed == a ? b : a;
                }
            }
        }
        if (cheapest == kFar) return false;

        std::vector<uint32_t> members;
        for (size_t i = 0; i < cells_.size(); ++i) {
            if (state_.clusterOf[i] == split) members.push_back(static_cast<uint32_t>(i));
        }
        const CellCut cut = findBestCut(cells_, members);
        if (cut.gain <= 0) return false;
        // The cells that change cluster lose their bounds and are looked at in the next round.
        for (size_t i = 0; i < cells_.size(); ++i) {
            if (state_.clusterOf[i] != freed) continue;
            moveCell(i, keeper);
            state_.upper[i] = kFar;
        }
        for (size_t m = cut.firstCount; m < members.size(); ++m) {
            moveCell(members[m], freed);
            state_.upper[members[m]] = kFar;
            state_.lower[members[m]] = 0;
        }
        Vector3 freedCenter;
        for (size_t c = 0; c < 3; ++c) {
            freedCenter[c] = static_cast<double>(state_.sum[freed][c]) / static_cast<double>(state_.count[freed]);
        }
        placeCenter(freed, freedCenter);
        return true;
    }

    const std::vector<ColorCell>& cells_;
    size_t workers_ = 1;
    Clustering state_;
};

}  // namespace

CellGroups refineGroups(const std::vector<ColorCell>& cells, const CellGroups& firstGroups) {
    if (cells.empty()) return firstGroups;
    KMeans kMeans(cells, firstGroups, kMaxWorkers);
    kMeans.trade(kMeans.converge());
    return kMeans.groups();
}

CellGroups settleGroups(const std::vector<ColorCell>& cells, const CellGroups& firstGroups) {
    if (cells.empty()) return firstGroups;
    KMeans kMeans(cells, firstGroups, kMaxWorkers);
    kMeans.converge(kSettleRounds);
    return kMeans.groups();
}

std::vector<Pixel> meanColors(const std::vector<ColorCell>& cells, const CellGroups& groups) {
    std::vector<uint64_t> count(groups.groupCount, 0);
    std::vector<std::array<uint64_t, 3>> sum(groups.groupCount, {0, 0, 0});
    for (size_t i = 0; i < cells.size(); ++i) {
        const uint32_t g = groups.groupOf[i];
        count[g] += cells[i].count;
        for (size_t c = 0; c < 3; ++c) sum[g][c] += cells[i].sum[c];
    }
    std::vector<Pixel> colors;
    for (size_t g = 0; g < groups.groupCount; ++g) {
        const uint64_t n = count[g];
        if (n == 0) continue;
        // The nearest whole value to sum / n, halves rounded up.
        auto rounded = [&](size_t c) { return static_cast<uint8_t>((2 * sum[g][c] + n) / (2 * n)); };
        Pixel color;
        color.red = rounded(0);
        color.green = rounded(1);
        color.blue = rounded(2);
        colors.push_back(color);
    }
    return colors;
}
