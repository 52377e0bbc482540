#include "image/quantize/palette_trades.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include "image/quantize/palette_limit.h"
#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

// A trade splits one of this many clusters of largest error; with many clusters, each trade
// gains less and the first few candidates find nearly all of it. Six instead of eight measured
// the same on photographs (mean CIEDE2000 within 0.005, PSNR within 0.01 dB at 16 and 64 colors)
// in a sixth fewer of the trades' instructions.
constexpr size_t kSplitCandidates = 6;
constexpr size_t kSplitCandidatesWhenMany = 4;
constexpr int kMaxTrades = 32;
// A trade is judged after this many rounds: by then it has shown most of what it gains. Trades
// are kept while one lowers the error by at least kMinTradeGain of it: by the weighted distance
// the trades go on finding gains of a few tenths of a percent for ten steps and more, each
// costing a k-means run per candidate, where these measured within 0.005 of the mean CIEDE2000
// and 0.03 dB of taking every gain (20 rounds, any gain) in a third fewer instructions at 64
// colors. Past 64 colors each trade gains less, and the settling that follows on finer cells
// starts from where the trades end: a smaller share there.
constexpr double kMinTradeGain = 5e-3;
constexpr double kMinTradeGainWhenMany = 1e-3;
constexpr int kTrialRounds = 12;

// Splits the cluster of the given rank by error and merges the two closest others (by the error
// their union adds) to free a center for it. False if no such trade exists.
bool tryTrade(KMeans& kMeans, size_t rank) {
    const Clustering& state = kMeans.state();
    const std::vector<ColorCell>& cells = kMeans.cells();
    const size_t k = state.center.size();
    const std::vector<double> errors = kMeans.clusterErrors();
    std::vector<uint32_t> byError(k);
    std::iota(byError.begin(), byError.end(), 0u);
    std::stable_sort(byError.begin(), byError.end(), [&](uint32_t a, uint32_t b) { return errors[a] > errors[b]; });
    if (rank >= k || errors[byError[rank]] <= 0) return false;
    const uint32_t split = byError[rank];

    const Merge merge = cheapestMerge(state, split);
    if (merge.cost == kFar) return false;

    std::vector<uint32_t> members;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (state.clusterOf[i] == split) members.push_back(static_cast<uint32_t>(i));
    }
    const CellCut cut = findBestCut(cells, members);
    if (cut.gain <= 0) return false;
    // A cell joining the keeper keeps its lower bound, which held for every center but the
    // freed one, and placing the freed center anew lowers it where needed; a cell joining the
    // freed center now has its old center, which it held no bound against, as a neighbour.
    for (uint32_t i = 0; i < cells.size(); ++i) {
        if (state.clusterOf[i] == merge.freed) kMeans.reassign(i, merge.keeper, false);
    }
    for (size_t m = cut.firstCount; m < members.size(); ++m) kMeans.reassign(members[m], merge.freed, true);
    kMeans.centerOnMean(merge.freed);
    return true;
}

}  // namespace

Merge cheapestMerge(const Clustering& state, uint32_t split) {
    const size_t k = state.center.size();
    Merge best;
    for (uint32_t a = 0; a < k; ++a) {
        if (a == split || state.count[a] == 0) continue;
        for (uint32_t b = a + 1; b < k; ++b) {
            if (b == split || state.count[b] == 0) continue;
            const double cost = mergeCost(state, a, b);
            if (cost < best.cost) {
                best.cost = cost;
                best.freed = state.count[a] < state.count[b] ? a : b;
                best.keeper = best.freed == a ? b : a;
            }
        }
    }
    return best;
}

void tradeClusters(KMeans& kMeans, double currentError, uint64_t workLimit) {
    const bool many = kMeans.state().center.size() > kManyPaletteColors;
    const size_t candidates = many ? kSplitCandidatesWhenMany : kSplitCandidates;
    const double minGain = many ? kMinTradeGainWhenMany : kMinTradeGain;
    // The most a step can judge, from the cells alone, so that the steps taken never depend on
    // how the rounds went.
    const uint64_t stepWork = uint64_t{candidates} * kTrialRounds * std::max<size_t>(kMeans.cells().size(), 1);
    const uint64_t steps = std::min<uint64_t>(kMaxTrades, workLimit / stepWork);
    for (uint64_t step = 0; step < steps; ++step) {
        // The candidates are tried in parallel, each on one thread, each on a copy of its own.
        std::vector<std::optional<KMeans>> trials(candidates);
        std::vector<double> errors(candidates, kFar);
        forEachBlock(candidates, 1, candidates, [&](size_t rank, size_t, size_t) {
            KMeans trial = kMeans;
            trial.setWorkers(1);
            if (!tryTrade(trial, rank)) return;
            errors[rank] = trial.converge(kTrialRounds);
            trials[rank].emplace(std::move(trial));
        });
        const size_t best = static_cast<size_t>(std::min_element(errors.begin(), errors.end()) - errors.begin());
        if (!(errors[best] < currentError * (1 - minGain))) break;
        currentError = errors[best];
        kMeans.adopt(std::move(*trials[best]));
    }
    kMeans.converge();
}

}  // namespace colorquant
