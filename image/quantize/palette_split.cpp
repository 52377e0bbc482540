#include "image/quantize/palette_split.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

// The direction of greatest spread of the members' colors, weighted by pixel count.
Vector3 principalAxis(const std::vector<ColorCell>& cells, std::span<const uint32_t> members) {
    double weight = 0;
    Vector3 mean = {0, 0, 0};
    for (const uint32_t m : members) {
        const ColorCell& cell = cells[m];
        weight += static_cast<double>(cell.count);
        for (size_t c = 0; c < 3; ++c) mean[c] += static_cast<double>(cell.sum[c]);
    }
    for (double& value : mean) value /= weight;
    std::array<Vector3, 3> covariance{};
    for (const uint32_t m : members) {
        const ColorCell& cell = cells[m];
        Vector3 d = {cell.mean[0] - mean[0], cell.mean[1] - mean[1], cell.mean[2] - mean[2]};
        for (size_t c = 0; c < 3; ++c) d[c] *= std::sqrt(kChannelWeight[c]);
        const double w = static_cast<double>(cell.count);
        for (size_t a = 0; a < 3; ++a) {
            for (size_t b = 0; b < 3; ++b) covariance[a][b] += w * d[a] * d[b];
        }
    }
    // Power iteration from the channel of largest variance; the spread of colors is rarely so
    // even that a few dozen steps leave the direction unsettled.
    size_t widest = 0;
    for (size_t c = 1; c < 3; ++c) {
        if (covariance[c][c] > covariance[widest][widest]) widest = c;
    }
    Vector3 axis = {0, 0, 0};
    axis[widest] = 1;
    for (int step = 0; step < 32; ++step) {
        const Vector3 next = {dot(covariance[0], axis), dot(covariance[1], axis), dot(covariance[2], axis)};
        const double length = std::sqrt(dot(next, next));
        if (length == 0) break;
        for (size_t c = 0; c < 3; ++c) axis[c] = next[c] / length;
    }
    // The axis in the weighted space, turned into a direction for plain colors' projections.
    for (size_t c = 0; c < 3; ++c) axis[c] *= std::sqrt(kChannelWeight[c]);
    return axis;
}

// Groups of at least this many cells have their halves cut on two threads: below it the
// halves take less time than handing one of them to another thread.
constexpr size_t kCutHalvesApart = 1024;

struct Group {
    size_t first = 0;
    size_t last = 0;
    CellCut cut;
};

}  // namespace

CellCut findBestCut(const std::vector<ColorCell>& cells, std::span<uint32_t> members) {
    CellCut best;
    if (members.size() < 2) return best;
    const Vector3 axis = principalAxis(cells, members);
    std::vector<std::pair<double, uint32_t>> order;
    order.reserve(members.size());
    for (const uint32_t m : members) order.emplace_back(dot(axis, cells[m].mean), m);
    // Ties fall back to the cell index, so the order, and with it the palette, is always the same.
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < members.size(); ++i) members[i] = order[i].second;

    double totalWeight = 0;
    Vector3 totalSum = {0, 0, 0};
    for (const uint32_t m : members) {
        totalWeight += static_cast<double>(cells[m].count);
        for (size_t c = 0; c < 3; ++c) totalSum[c] += static_cast<double>(cells[m].sum[c]);
    }
    // Cutting n pixels into parts of nL and nR lowers the squared error by
    // nL * nR / n * |meanL - meanR|^2.
    double weight = 0;
    Vector3 sum = {0, 0, 0};
    for (size_t i = 0; i + 1 < members.size(); ++i) {
        const ColorCell& cell = cells[members[i]];
        weight += static_cast<double>(cell.count);
        for (size_t c = 0; c < 3; ++c) sum[c] += static_cast<double>(cell.sum[c]);
        const double rest = totalWeight - weight;
        double distance = 0;
        for (size_t c = 0; c < 3; ++c) {
            const double d = sum[c] / weight - (totalSum[c] - sum[c]) / rest;
            distance += kChannelWeight[c] * d * d;
        }
        const double gain = weight * rest / totalWeight * distance;
        if (gain > best.gain) best = CellCut{i + 1, gain};
    }
    return best;
}

CellGroups splitIntoGroups(const std::vector<ColorCell>& cells, size_t groupLimit) {
    CellGroups result;
    result.groupOf.assign(cells.size(), 0);
    if (cells.empty() || groupLimit == 0) return result;

    std::vector<uint32_t> members(cells.size());
    for (size_t i = 0; i < members.size(); ++i) members[i] = static_cast<uint32_t>(i);
    auto cutOf = [&](size_t first, size_t last) {
        return findBestCut(cells, std::span<uint32_t>(members).subspan(first, last - first));
    };
    std::vector<Group> groups = {Group{0, members.size(), cutOf(0, members.size())}};
    while (groups.size() < groupLimit) {
        const auto widest = std::max_element(groups.begin(), groups.end(),
                                             [](const Group& a, const Group& b) { return a.cut.gain < b.cut.gain; });
        if (widest->cut.gain <= 0) break;
        const Group parent = *widest;
        const size_t middle = parent.first + parent.cut.firstCount;
        // The two halves are cut apart from each other, on two threads where they are large.
        Group halves[2] = {Group{parent.first, middle, {}}, Group{middle, parent.last, {}}};
        auto cutHalves = [&](size_t first, size_t last, size_t) {
            for (size_t h = first; h < last; ++h) halves[h].cut = cutOf(halves[h].first, halves[h].last);
        };
        if (parent.last - parent.first >= kCutHalvesApart) {
            forEachBlock(2, 1, 2, cutHalves);
        } else {
            cutHalves(0, 2, 0);
        }
        *widest = halves[0];
        groups.push_back(halves[1]);
    }

    for (size_t g = 0; g < groups.size(); ++g) {
        for (size_t i = groups[g].first; i < groups[g].last; ++i) result.groupOf[members[i]] = static_cast<uint32_t>(g);
    }
    result.groupCount = groups.size();
    return result;
}

}  // namespace colorquant
