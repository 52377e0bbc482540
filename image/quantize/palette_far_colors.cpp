#include "image/quantize/palette_far_colors.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "image/quantize/color_difference.h"
#include "image/quantize/dark_weight.h"
#include "image/quantize/palette_trades.h"

namespace colorquant {

namespace {

// Farther than this CIEDE2000 from every palette color, a color is plainly another one.
constexpr double kFarDifference = 10;
// A group's colors lie within this of its heaviest one, so that one entry serves them all.
constexpr double kGroupRadius = kFarDifference / 2;
// The fewest pixels a group needs: a mark of 4 x 4 pixels, at the weight of light tones.
constexpr uint64_t kFarPixels = 16 * kDarkWeightBase;
// Groups are sought from at most this many of the heaviest far cells.
constexpr size_t kSeeds = 32;
// Merges tried, cheapest first, for one that leaves no color far.
constexpr size_t kMergesTried = 16;
// A far group's cells weigh this many times the merge's cost over their error, at most kMostBoost.
constexpr double kBoostMargin = 2;
constexpr double kMostBoost = 1024;

Pixel rounded(const Vector3& color) {
    auto channel = [&](size_t c) { return static_cast<uint8_t>(std::clamp(std::lround(color[c]), 0L, 255L)); };
    return Pixel(channel(2), channel(1), channel(0));
}

// Whether the CIEDE2000 of two colors exceeds limit. It never exceeds the root of dL^2 +
// 4.5 da^2 + 2 db^2 (its scales are at least 1, it stretches a* by at most 1.5, and its rotation
// term adds at most the chroma and hue terms once more), and never falls below |dL| / 1.75 (the
// largest scale of lightness, and the rotation term takes at most the chroma and hue terms
// away): most pairs are settled by these bounds without the full formula.
bool fartherThan(const LabColor& a, const LabColor& b, double limit) {
    const double dl = a[0] - b[0];
    const double da = a[1] - b[1];
    const double db = a[2] - b[2];
    if (dl * dl + 4.5 * da * da + 2 * db * db <= limit * limit) return false;
    if (std::abs(dl) > 1.75 * limit) return true;
    return ciede2000(a, b) > limit;
}

struct FarGroup {
    std::vector<uint32_t> members;
    uint64_t weight = 0;
};

class FarColors {
public:
    explicit FarColors(const std::vector<ColorCell>& cells) {
        lab_.reserve(cells.size());
        for (const ColorCell& cell : cells) {
            lab_.push_back(labOf(rounded(cell.mean)));
            count_.push_back(cell.count);
        }
    }

    void centersOf(const Clustering& state) {
        centerLab_.clear();
        for (const Vector3& center : state.center) centerLab_.push_back(labOf(rounded(center)));
    }

    bool farFromOwn(const Clustering& state, size_t cell) const {
        return fartherThan(lab_[cell], centerLab_[state.clusterOf[cell]], kFarDifference);
    }

    bool farFromAll(const Clustering& state, const LabColor& color) const {
        for (size_t k = 0; k < centerLab_.size(); ++k) {
            if (state.count[k] != 0 && !fartherThan(color, centerLab_[k], kFarDifference)) return false;
        }
        return true;
    }

    // The weight of the cells far from their own center.
    uint64_t farWeight(const KMeans& kMeans) {
        centersOf(kMeans.state());
        uint64_t weight = 0;
        for (size_t i = 0; i < lab_.size(); ++i) {
            if (farFromOwn(kMeans.state(), i)) weight += count_[i];
        }
        return weight;
    }

    // The heaviest of the groups found from the heaviest far cells: enough pixels, and a mean
    // far from every center. Empty members if none.
    FarGroup heaviestGroup(const KMeans& kMeans) {
        const Clustering& state = kMeans.state();
        const std::vector<ColorCell>& cells = kMeans.cells();
        centersOf(state);
        std::vector<uint32_t> far;
        for (uint32_t i = 0; i < cells.size(); ++i) {
            if (farFromOwn(state, i)) far.push_back(i);
        }
        std::stable_sort(far.begin(), far.end(), [&](uint32_t a, uint32_t b) { return count_[a] > count_[b]; });
        std::vector<bool> taken(far.size(), false);
        FarGroup best;
        for (size_t s = 0; s < far.size() && s < kSeeds; ++s) {
            if (taken[s]) continue;
            taken[s] = true;
            // A cell the weighted distance gave to another center than the nearest to the eye.
            if (!farFromAll(state, lab_[far[s]])) continue;
            FarGroup group;
            group.members.push_back(far[s]);
            group.weight = count_[far[s]];
            Vector3 sum;
            for (size_t c = 0; c < 3; ++c) sum[c] = static_cast<double>(count_[far[s]]) * cells[far[s]].mean[c];
            for (size_t j = s + 1; j < far.size(); ++j) {
                if (taken[j] || fartherThan(lab_[far[s]], lab_[far[j]], kGroupRadius)) continue;
                taken[j] = true;
                group.members.push_back(far[j]);
                group.weight += count_[far[j]];
                for (size_t c = 0; c < 3; ++c) sum[c] += static_cast<double>(count_[far[j]]) * cells[far[j]].mean[c];
            }
            if (group.weight < kFarPixels || group.weight <= best.weight) continue;
            for (double& value : sum) value /= static_cast<double>(group.weight);
            const LabColor mean = labOf(rounded(sum));
            if (farFromAll(state, mean) && isolated(group, mean)) best = std::move(group);
        }
        return best;
    }

    // The cheapest merge of two clusters that leaves none of their colors far from the
    // union's mean. No merge (cost kFar) if none of the cheapest few does.
    Merge closeMerge(const KMeans& kMeans) const {
        const Clustering& state = kMeans.state();
        const size_t k = state.center.size();
        std::vector<Merge> merges;
        for (uint32_t a = 0; a < k; ++a) {
            if (state.count[a] == 0) continue;
            for (uint32_t b = a + 1; b < k; ++b) {
                if (state.count[b] == 0 || fartherThan(centerLab_[a], centerLab_[b], kFarDifference)) continue;
                const uint32_t freed = state.count[a] < state.count[b] ? a : b;
                merges.push_back(Merge{freed, freed == a ? b : a, mergeCost(state, a, b)});
            }
        }
        std::stable_sort(merges.begin(), merges.end(), [](const Merge& x, const Merge& y) { return x.cost < y.cost; });
        for (size_t m = 0; m < merges.size() && m < kMergesTried; ++m) {
            if (leavesNoneFar(kMeans, merges[m])) return merges[m];
        }
        return Merge{};
    }

private:
    // Few colors near the group other than its own: a mark, not the tail of tones that run
    // on to a palette color.
    bool isolated(const FarGroup& group, const LabColor& mean) const {
        std::vector<bool> member(lab_.size(), false);
        for (const uint32_t m : group.members) member[m] = true;
        uint64_t around = 0;
        for (size_t i = 0; i < lab_.size(); ++i) {
            if (!member[i] && !fartherThan(lab_[i], mean, kFarDifference)) around += count_[i];
        }
        return around <= group.weight;
    }

    bool leavesNoneFar(const KMeans& kMeans, const Merge& merge) const {
        const Clustering& state = kMeans.state();
        const uint64_t n = state.count[merge.freed] + state.count[merge.keeper];
        Vector3 mean;
        for (size_t c = 0; c < 3; ++c) {
            mean[c] = static_cast<double>(state.sum[merge.freed][c] + state.sum[merge.keeper][c]) / static_cast<double>(n);
        }
        const LabColor united = labOf(rounded(mean));
        for (size_t i = 0; i < lab_.size(); ++i) {
            const uint32_t own = state.clusterOf[i];
            if ((own == merge.freed || own == merge.keeper) && fartherThan(lab_[i], united, kFarDifference)) return false;
        }
        return true;
    }

    std::vector<LabColor> lab_;
    std::vector<uint64_t> count_;  // each cell's own, before any boost
    std::vector<LabColor> centerLab_;
};

}  // namespace

CellGroups keepFarColors(const KMeans& refined, size_t workers) {
    const size_t k = refined.state().center.size();
    if (k < 3) return refined.groups();
    FarColors far(refined.cells());
    FarGroup group = far.heaviestGroup(refined);
    if (group.members.empty()) return refined.groups();
    // The far groups' cells weigh more, each by enough to pay for the merge that frees their
    // entry, so that k-means after the trade keeps them their entry rather than spreading the
    // centers back over the tones where most pixels are. A cell is weighed up once at most, so
    // that its sums stay far from overflowing.
    std::vector<ColorCell> boosted = refined.cells();
    std::vector<bool> weighedUp(boosted.size(), false);
    std::optional<KMeans> kMeans;
    const size_t most = std::max<size_t>(1, k / 4);
    for (size_t kept = 0; kept < most; ++kept) {
        const KMeans& current = kMeans ? *kMeans : refined;
        if (kept > 0) group = far.heaviestGroup(current);
        if (group.members.empty()) break;
        const Merge merge = far.closeMerge(current);
        if (merge.cost == kFar) break;
        double groupError = 0;
        for (const uint32_t m : group.members) {
            const ColorCell& cell = current.cells()[m];
            groupError += static_cast<double>(cell.count) *
                          squaredDistance(cell.mean, current.state().center[current.state().clusterOf[m]]);
        }
        const double wanted = groupError > 0 ? std::ceil(kBoostMargin * merge.cost / groupError) : kMostBoost;
        const uint64_t boost = static_cast<uint64_t>(std::clamp(wanted, 1.0, kMostBoost));
        const uint64_t before = far.farWeight(current);
        std::vector<ColorCell> trialCells = boosted;
        for (const uint32_t m : group.members) {
            if (weighedUp[m]) continue;
            trialCells[m].count *= boost;
            for (uint64_t& value : trialCells[m].sum) value *= boost;
        }
        KMeans trial(trialCells, current.groups(), workers);
        const Clustering& state = trial.state();
        for (uint32_t i = 0; i < trialCells.size(); ++i) {
            if (state.clusterOf[i] == merge.freed) trial.reassign(i, merge.keeper, false);
        }
        for (const uint32_t m : group.members) trial.reassign(m, merge.freed, true);
        trial.centerOnMean(merge.freed);
        trial.converge();
        // The trade must bring more colors near than the merge leaves far.
        if (far.farWeight(trial) + group.weight / 2 > before) break;
        const CellGroups groups = trial.groups();
        boosted = std::move(trialCells);
        for (const uint32_t m : group.members) weighedUp[m] = true;
        kMeans.emplace(boosted, groups, workers);
    }
    return kMeans ? kMeans->groups() : refined.groups();
}

}  // namespace colorquant
