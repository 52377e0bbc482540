#include "image/quantize/palette_ends.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace colorquant {

namespace {

// A cluster is at an end of a run when no other palette color lies ahead of it, within a cone
// of about 45 degrees around the way away from its nearest neighbour, nearer than kReach
// times that neighbour's distance: an interior cluster of a run has its other neighbour there.
constexpr double kAheadCosine = 0.7;
constexpr double kReach = 3;
// A run is smooth where most of its cluster's pixels (kOnLine of their weight) lie within
// kTube of the line through the mean that way, and those spread along it at least kAlong times
// as much (in squared distance) as across it: a sky's tones lie near one line, a textured
// cluster's all round its mean, and moving the latter's color only adds noise. The few pixels
// of other things that join a sky's cluster (a cloud's edge, a roof) are left out of the measure.
constexpr double kTube = 6;
constexpr double kOnLine = 0.8;
constexpr double kAlong = 3;
// Only clusters of at least kLarge of the average weight are moved: the banding of a large
// area is what the eye sees, and moving the color of a small shaded object (a cup, a fruit)
// only makes it noisier.
constexpr double kLarge = 0.75;
// The color moves at most kGapShare of the way to its nearest neighbour: at the end of a run
// of evenly spaced colors that is the far end of the run, and where a run has only two colors,
// no more than halves again the steps the diffusion mixes with.
constexpr double kGapShare = 0.5;
// The color goes to where this share of the weight of the pixels ahead of the mean lies
// further still: the far end of the run, without the few stray pixels beyond it.
constexpr double kTail = 0.05;

struct Cluster {
    double count = 0;
    Vector3 sum = {0, 0, 0};
    Vector3 mean = {0, 0, 0};
    Vector3 away = {0, 0, 0};  // unit vector from the nearest other mean
    double gap = 0;            // the distance to it
    double onLine = 0;         // the weight of the pixels within kTube of the line
    bool atEnd = false;
    double along = 0;
    double across = 0;
    std::vector<std::pair<double, double>> ahead;  // (distance ahead of the mean, weight)
};

Vector3 minus(const Vector3& a, const Vector3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vector3 meanOf(const ColorCell& cell) {
    const double n = static_cast<double>(cell.count);
    return {static_cast<double>(cell.sum[0]) / n, static_cast<double>(cell.sum[1]) / n,
            static_cast<double>(cell.sum[2]) / n};
}

uint8_t channelOf(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// Which clusters are at an end of a run, and the way out of it.
void findEnds(std::vector<Cluster>& clusters) {
    for (Cluster& c : clusters) {
        double nearest = INFINITY;
        for (const Cluster& o : clusters) {
            if (&o == &c) continue;
            const Vector3 d = minus(c.mean, o.mean);
            const double length = std::sqrt(dot(d, d));
            if (length > 0 && length < nearest) {
                nearest = length;
                c.gap = length;
                c.away = {d[0] / length, d[1] / length, d[2] / length};
            }
        }
        if (!std::isfinite(nearest)) continue;
        c.atEnd = std::none_of(clusters.begin(), clusters.end(), [&](const Cluster& o) {
            const Vector3 d = minus(o.mean, c.mean);
            const double length = std::sqrt(dot(d, d));
            return &o != &c && length > 0 && length < kReach * nearest && dot(d, c.away) > kAheadCosine * length;
        });
    }
}

}  // namespace

std::vector<Pixel> bracketingColors(const std::vector<ColorCell>& cells, const CellGroups& groups) {
    std::vector<Cluster> all(groups.groupCount);
    for (size_t i = 0; i < cells.size(); ++i) {
        Cluster& c = all[groups.groupOf[i]];
        c.count += static_cast<double>(cells[i].count);
        for (size_t k = 0; k < 3; ++k) c.sum[k] += static_cast<double>(cells[i].sum[k]);
    }
    // The clusters without pixels give no color; the others keep group order.
    std::vector<uint32_t> clusterOf(groups.groupCount, UINT32_MAX);
    std::vector<Cluster> clusters;
    for (size_t g = 0; g < all.size(); ++g) {
        if (all[g].count == 0) continue;
        Cluster& c = all[g];
        c.mean = {c.sum[0] / c.count, c.sum[1] / c.count, c.sum[2] / c.count};
        clusterOf[g] = static_cast<uint32_t>(clusters.size());
        clusters.push_back(std::move(c));
    }
    findEnds(clusters);
    // Only the large clusters at an end need a look at their pixels.
    double total = 0;
    for (const Cluster& c : clusters) total += c.count;
    const double average = total / static_cast<double>(clusters.size());
    for (Cluster& c : clusters) c.atEnd = c.atEnd && c.count >= kLarge * average;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].count == 0) continue;
        Cluster& c = clusters[clusterOf[groups.groupOf[i]]];
        if (!c.atEnd) continue;
        const Vector3 d = minus(meanOf(cells[i]), c.mean);
        const double w = static_cast<double>(cells[i].count);
        const double t = dot(d, c.away);
        const double across = std::max(0.0, dot(d, d) - t * t);
        if (across > kTube * kTube) continue;
        c.onLine += w;
        c.along += w * t * t;
        c.across += w * across;
        if (t > 0) c.ahead.emplace_back(t, w);
    }
    std::vector<Pixel> colors;
    colors.reserve(clusters.size());
    for (Cluster& c : clusters) {
        Vector3 color = c.mean;
        if (c.atEnd && c.onLine >= kOnLine * c.count && c.along >= kAlong * c.across && !c.ahead.empty()) {
            std::sort(c.ahead.begin(), c.ahead.end());
            double weight = 0;
            for (const auto& [t, w] : c.ahead) weight += w;
            double beyond = weight;
            double out = 0;
            for (const auto& [t, w] : c.ahead) {
                beyond -= w;
                out = t;
                if (beyond < kTail * weight) break;
            }
            out = std::min(out, kGapShare * c.gap);
            for (size_t k = 0; k < 3; ++k) color[k] += out * c.away[k];
        }
        colors.push_back(Pixel(channelOf(color[2]), channelOf(color[1]), channelOf(color[0])));
    }
    return colors;
}

}  // namespace colorquant
