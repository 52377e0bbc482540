#include "viewer/color_cube.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace colorquant {

namespace {

uint32_t packed(Pixel p) { return uint32_t{p.red} << 16 | uint32_t{p.green} << 8 | p.blue; }

// A fraction in [0, 1) from k, the same on every run: the high bits of a multiplicative hash.
double jitterOf(uint64_t k) {
    const uint64_t mixed = (k + 1) * 0x9E3779B97F4A7C15ull;
    return static_cast<double>(mixed >> 11) / static_cast<double>(uint64_t{1} << 53);
}

}  // namespace

std::vector<CubePoint> sampleCubeColors(const Image& picture, size_t most) {
    const size_t count = picture.pixels.size();
    std::vector<CubePoint> sampled;
    if (count == 0 || most == 0) return sampled;
    const size_t taken = std::min(count, most);
    sampled.reserve(taken);
    const double stretch = static_cast<double>(count) / static_cast<double>(taken);
    for (size_t k = 0; k < taken; ++k) {
        const double place = (static_cast<double>(k) + (taken == count ? 0.0 : jitterOf(k))) * stretch;
        const size_t pixel = std::min(count - 1, static_cast<size_t>(place));
        sampled.push_back(CubePoint{picture.pixels[pixel], static_cast<uint32_t>(pixel), 1});
    }
    std::stable_sort(sampled.begin(), sampled.end(),
                     [](const CubePoint& a, const CubePoint& b) { return packed(a.color) < packed(b.color); });
    std::vector<CubePoint> points;
    for (const CubePoint& point : sampled) {
        if (!points.empty() && points.back().color == point.color) ++points.back().weight;
        else points.push_back(point);
    }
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

ScreenPoint projectColor(double red, double green, double blue, const CubeView& view, int32_t width, int32_t height) {
    const double x = red / 255 - 0.5, y = green / 255 - 0.5, z = blue / 255 - 0.5;
    // Turned about y, then tipped about x.
    const double turnedX = x * std::cos(view.yaw) + z * std::sin(view.yaw);
    const double turnedZ = -x * std::sin(view.yaw) + z * std::cos(view.yaw);
    const double tippedY = y * std::cos(view.pitch) - turnedZ * std::sin(view.pitch);
    const double tippedZ = y * std::sin(view.pitch) + turnedZ * std::cos(view.pitch);
    const double depth = view.distance - tippedZ;
    const double scale = std::min(width, height) / depth;
    return ScreenPoint{width / 2.0 + turnedX * scale, height / 2.0 + tippedY * scale, depth};
}

}  // namespace colorquant
