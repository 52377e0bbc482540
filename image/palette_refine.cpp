#include "image/palette_refine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <utility>

namespace {

using Vector3 = std::array<double, 3>;

// Past this many rounds a k-means run stops even if a few cells still move; by then each
// round changes the error by far less than rounding the palette to whole values does.
constexpr int kMaxRounds = 200;
// How many of the worst clusters a trade may split before the search for trades gives up.
constexpr size_t kSplitCandidates = 6;
constexpr int kMaxTrades = 64;

double squaredDistance(const double* a, const Vector3& b) {
    const double d0 = a[0] - b[0];
    const double d1 = a[1] - b[1];
    const double d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

struct Clustering {
    std::vector<uint32_t> clusterOf;  // per cell
    std::vector<Vector3> center;
    std::vector<uint64_t> count;
    std::vector<std::array<uint64_t, 3>> sum;
};

class KMeans {
public:
    KMeans(const std::vector<ColorCell>& cells, const CellGroups& groups) : cells_(cells), distance_(cells.size(), 0) {
        state_.clusterOf = groups.groupOf;
        const size_t k = std::max<size_t>(groups.groupCount, 1);
        state_.center.assign(k, Vector3{0, 0, 0});
        state_.count.assign(k, 0);
        state_.sum.assign(k, {0, 0, 0});
        updateCenters();
    }

    // Lloyd's rounds until no cell moves. Returns the squared error over all pixels, less the
    // error within the cells, which no palette changes.
    double converge() {
        for (int round = 0; round < kMaxRounds; ++round) {
            size_t moved = assignCells();
            moved += reseedEmptyClusters();
            updateCenters();
            if (moved == 0) break;
        }
        return error();
    }

    // Trades as long as one lowers the error.
    void trade(double currentError) {
        size_t rank = 0;
        for (int trades = 0; trades < kMaxTrades && rank < kSplitCandidates; ++trades) {
            const Clustering saved = state_;
            if (tryTrade(rank)) {
                const double tradedError = converge();
                if (tradedError < currentError * (1 - 1e-9)) {
                    currentError = tradedError;
                    rank = 0;
                    continue;
                }
            }
            state_ = saved;
            measureDistances();
            ++rank;
        }
    }

    std::vector<Pixel> palette() const {
        std::vector<Pixel> colors;
        for (size_t k = 0; k < state_.center.size(); ++k) {
            const uint64_t n = state_.count[k];
            if (n == 0) continue;
            // The nearest whole value to sum / n, halves rounded up.
            auto rounded = [&](size_t c) { return static_cast<uint8_t>((2 * state_.sum[k][c] + n) / (2 * n)); };
            Pixel color;
            color.red = rounded(0);
            color.green = rounded(1);
            color.blue = rounded(2);
            colors.push_back(color);
        }
        return colors;
    }

private:
    void updateCenters() {
        std::fill(state_.count.begin(), state_.count.end(), 0);
        std::fill(state_.sum.begin(), state_.sum.end(), std::array<uint64_t, 3>{0, 0, 0});
        for (size_t i = 0; i < cells_.size(); ++i) {
            const uint32_t k = state_.clusterOf[i];
            state_.count[k] += cells_[i].count;
            for (size_t c = 0; c < 3; ++c) state_.sum[k][c] += cells_[i].sum[c];
        }
        for (size_t k = 0; k < state_.center.size(); ++k) {
            if (state_.count[k] == 0) continue;
            for (size_t c = 0; c < 3; ++c) {
                state_.center[k][c] = static_cast<double>(state_.sum[k][c]) / static_cast<double>(state_.count[k]);
            }
        }
    }

    // Moves each cell to its nearest center. A center j can only be nearer to a cell than the
    // cell's own center a if |a - j| < 2 |cell - a|, so each cell looks only at the centers
    // that close to its own, nearest first.
    size_t assignCells() {
        const size_t k = state_.center.size();
        std::vector<std::vector<std::pair<double, uint32_t>>> neighbours(k);
        for (size_t a = 0; a < k; ++a) {
            if (state_.count[a] == 0) continue;
            for (size_t j = 0; j < k; ++j) {
                if (j == a || state_.count[j] == 0) continue;
                const Vector3& other = state_.center[j];
                neighbours[a].emplace_back(std::sqrt(squaredDistance(state_.center[a].data(), other)) / 2,
                                           static_cast<uint32_t>(j));
            }
            std::sort(neighbours[a].begin(), neighbours[a].end());
        }
        size_t moved = 0;
        for (size_t i = 0; i < cells_.size(); ++i) {
            const uint32_t own = state_.clusterOf[i];
            uint32_t best = own;
            double bestDistance = squaredDistance(cells_[i].mean, state_.center[own]);
            const double reach = std::sqrt(bestDistance);
            for (const auto& [halfGap, j] : neighbours[own]) {
                if (halfGap >= reach) break;
                const double d = squaredDistance(cells_[i].mean, state_.center[j]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = j;
                }
            }
            distance_[i] = bestDistance;
            if (best != own) {
                state_.clusterOf[i] = best;
                ++moved;
            }
        }
        return moved;
    }

    // A cluster left without cells restarts at the cell that costs the most where it is.
    size_t reseedEmptyClusters() {
        std::vector<uint64_t> count(state_.center.size(), 0);
        for (size_t i = 0; i < cells_.size(); ++i) count[state_.clusterOf[i]] += cells_[i].count;
        size_t moved = 0;
        for (size_t k = 0; k < count.size(); ++k) {
            if (count[k] != 0) continue;
            size_t worst = 0;
            double worstCost = 0;
            for (size_t i = 0; i < cells_.size(); ++i) {
                const double cost = static_cast<double>(cells_[i].count) * distance_[i];
                if (cost > worstCost) {
                    worstCost = cost;
                    worst = i;
                }
            }
            if (worstCost == 0) break;  // every cell sits on its center: nothing left to gain
            count[state_.clusterOf[worst]] -= cells_[worst].count;
            state_.clusterOf[worst] = static_cast<uint32_t>(k);
            count[k] = cells_[worst].count;
            distance_[worst] = 0;
            ++moved;
        }
        return moved;
    }

    void measureDistances() {
        for (size_t i = 0; i < cells_.size(); ++i) {
            distance_[i] = squaredDistance(cells_[i].mean, state_.center[state_.clusterOf[i]]);
        }
    }

    double error() {
        measureDistances();
        double total = 0;
        for (size_t i = 0; i < cells_.size(); ++i) total += static_cast<double>(cells_[i].count) * distance_[i];
        return total;
    }

    // Splits the cluster of the given rank by error and merges the two closest others (by the
    // error their union adds) to free a center for it. False if no such trade exists.
    bool tryTrade(size_t rank) {
        const size_t k = state_.center.size();
        std::vector<double> clusterError(k, 0);
        for (size_t i = 0; i < cells_.size(); ++i) {
            clusterError[state_.clusterOf[i]] += static_cast<double>(cells_[i].count) * distance_[i];
        }
        std::vector<uint32_t> byError(k);
        std::iota(byError.begin(), byError.end(), 0u);
        std::stable_sort(byError.begin(), byError.end(),
                         [&](uint32_t a, uint32_t b) { return clusterError[a] > clusterError[b]; });
        if (rank >= k || clusterError[byError[rank]] <= 0) return false;
        const uint32_t split = byError[rank];

        double cheapest = -1;
        uint32_t freed = 0;
        uint32_t keeper = 0;
        for (uint32_t a = 0; a < k; ++a) {
            if (a == split || state_.count[a] == 0) continue;
            for (uint32_t b = a + 1; b < k; ++b) {
                if (b == split || state_.count[b] == 0) continue;
                const double na = static_cast<double>(state_.count[a]);
                const double nb = static_cast<double>(state_.count[b]);
                const double cost = na * nb / (na + nb) * squaredDistance(state_.center[a].data(), state_.center[b]);
                if (cheapest < 0 || cost < cheapest) {
                    cheapest = cost;
                    freed = state_.count[a] < state_.count[b] ? a : b;
                    keeper = freed == a ? b : a;
                }
            }
        }
        if (cheapest < 0) return false;

        std::vector<uint32_t> members;
        for (size_t i = 0; i < cells_.size(); ++i) {
            if (state_.clusterOf[i] == freed) state_.clusterOf[i] = keeper;
            if (state_.clusterOf[i] == split) members.push_back(static_cast<uint32_t>(i));
        }
        const CellCut cut = findBestCut(cells_, members);
        if (cut.gain <= 0) return false;
        for (size_t m = cut.firstCount; m < members.size(); ++m) state_.clusterOf[members[m]] = freed;
        updateCenters();
        return true;
    }

    const std::vector<ColorCell>& cells_;
    Clustering state_;
    std::vector<double> distance_;
};

}  // namespace

std::vector<Pixel> refinePalette(const std::vector<ColorCell>& cells, const CellGroups& firstGroups) {
    if (cells.empty()) return {};
    KMeans kMeans(cells, firstGroups);
    const double error = kMeans.converge();
    kMeans.trade(error);
    return kMeans.palette();
}
