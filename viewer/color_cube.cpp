#include "viewer/color_cube.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <utility>

namespace colorquant {

namespace {

uint32_t packed(Pixel p) { return uint32_t{p.red} << 16 | uint32_t{p.green} << 8 | p.blue; }

// The step of the walk over the pixels: near the golden section of their count and prime to
// it, so that the walk meets every pixel once and any stretch of it lies evenly over the
// picture (the golden ratio's multiples leave the most even gaps).
size_t walkStep(size_t count) {
    size_t step = static_cast<size_t>(static_cast<double>(count) * 0.6180339887498949);
    if (step == 0) step = 1;
    while (std::gcd(step, count) != 1) ++step;
    return step;
}

// Colors to their points while the sample is taken: open addressing on a table of at least
// twice the points, so that probes stay short.
class PointOfColor {
public:
    explicit PointOfColor(size_t most) {
        size_t slots = 1024;
        while (slots < 2 * most) slots *= 2;
        keys_.assign(slots, kEmpty);
        points_.resize(slots);
        mask_ = slots - 1;
    }
    // Where the color's point is among the points, and whether it was just made (at `next`).
    std::pair<uint32_t, bool> find(uint32_t key, uint32_t next) {
        for (size_t slot = (key * 2654435761u) & mask_;; slot = (slot + 1) & mask_) {
            if (keys_[slot] == key) return {points_[slot], false};
            if (keys_[slot] == kEmpty) {
                keys_[slot] = key;
                points_[slot] = next;
                return {next, true};
            }
        }
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    std::vector<uint32_t> keys_;
    std::vector<uint32_t> points_;
    size_t mask_ = 0;
};

}  // namespace

std::vector<CubePoint> sampleCubeColors(const Image& picture, size_t most) {
    const size_t count = picture.pixels.size();
    std::vector<CubePoint> points;
    if (count == 0 || most == 0) return points;
    // Walking the pixels in golden steps, each pixel met draws its color; the walk ends once
    // most colors are drawn, or after ten pixels a point, which leaves out only colors of
    // fewer than about one pixel in a million of a large picture.
    const size_t walk = std::min(count, most > count / 10 ? count : 10 * most);
    const size_t step = walkStep(count);
    PointOfColor pointOf(most);
    size_t pixel = 0;
    for (size_t k = 0; k < walk && points.size() < most; ++k) {
        const Pixel color = picture.pixels[pixel];
        const auto [point, made] = pointOf.find(packed(color), static_cast<uint32_t>(points.size()));
        if (made) points.push_back(CubePoint{color, static_cast<uint32_t>(pixel), 1});
        else ++points[point].weight;
        pixel += step;
        if (pixel >= count) pixel -= count;
    }
    std::sort(points.begin(), points.end(),
              [](const CubePoint& a, const CubePoint& b) { return packed(a.color) < packed(b.color); });
    return points;
}

std::vector<uint8_t> clusterOf(const std::vector<CubePoint>& points, const Image& quantized, Pixel color) {
    std::vector<uint8_t> cluster(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        cluster[i] = static_cast<uint8_t>(points[i].pixel < quantized.pixels.size() && quantized.pixels[points[i].pixel] == color);
    return cluster;
}

void turnCube(CubeView& view, int32_t dx, int32_t dy) {
    constexpr double kRadiansPerPixel = 0.01;
    view.yaw = std::remainder(view.yaw + kRadiansPerPixel * dx, 2 * std::numbers::pi);
    view.pitch = std::clamp(view.pitch - kRadiansPerPixel * dy, -std::numbers::pi / 2, std::numbers::pi / 2);
}

void bringCubeNearer(CubeView& view, int steps) {
    view.distance = std::clamp(view.distance * std::pow(0.9, steps), kNearestCube, kFarthestCube);
}

CubeProjection::CubeProjection(const CubeView& view, int32_t width, int32_t height)
    : cosYaw_(std::cos(view.yaw)),
      sinYaw_(std::sin(view.yaw)),
      cosPitch_(std::cos(view.pitch)),
      sinPitch_(std::sin(view.pitch)),
      distance_(view.distance),
      focal_(1.5 * std::min(width, height)),
      centreX_(width / 2.0),
      centreY_(height / 2.0) {}

ScreenPoint projectColor(double red, double green, double blue, const CubeView& view, int32_t width, int32_t height) {
    return CubeProjection(view, width, height)(red, green, blue);
}

}  // namespace colorquant
