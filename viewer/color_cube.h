// The picture's colors as the cloud in the RGB cube: a sample of them weighted by how many
// pixels have each, and the cube seen in perspective, turned by a drag and brought nearer by
// the wheel. Only the arithmetic here; color_cube_drawing puts it on the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/image.h"

namespace colorquant {

inline constexpr size_t kCubeSampleSize = 100000;

// One color of the sample and one pixel that has it, to tell which palette color took it.
struct CubePoint {
    Pixel color;
    uint32_t pixel = 0;   // index into the picture's pixels
    uint32_t weight = 0;  // how many of the pixels met had this color
};

// At most most of the picture's colors, each color's chance of being among them growing with
// its number of pixels: the pixels are walked in an order that spreads any stretch of it
// evenly over the picture, each pixel met draws its color, and the walk ends once most colors
// are drawn or ten times as many pixels met. A picture of no more than most pixels gives
// every color, its weight its number of pixels. Points come in ascending order of red, then
// green, then blue; always the same sample for the same picture.
std::vector<CubePoint> sampleCubeColors(const Image& picture, size_t most = kCubeSampleSize);

// 1 for each point whose pixel the quantized picture (of the sampled one's size) draws in
// color: the cluster of that palette color.
std::vector<uint8_t> clusterOf(const std::vector<CubePoint>& points, const Image& quantized, Pixel color);

// How the cube is seen: turned about the upright axis (yaw) and then tipped toward the viewer
// (pitch), in radians, from a distance in units of the cube's side.
struct CubeView {
    double yaw = -0.6;
    double pitch = 0.45;
    double distance = 3.0;
};

inline constexpr double kNearestCube = 1.8;
inline constexpr double kFarthestCube = 8.0;

// A drag of (dx, dy) window pixels (y upward) turns the cube by 0.01 radian a pixel; the tip
// stays within a quarter turn either way so the cube never stands on its head.
void turnCube(CubeView& view, int32_t dx, int32_t dy);
// Each wheel step brings the cube a tenth nearer (steps < 0 take it away), within
// kNearestCube to kFarthestCube.
void bringCubeNearer(CubeView& view, int steps);

struct ScreenPoint {
    double x = 0;      // from the viewport's lower-left corner, in pixels
    double y = 0;
    double depth = 0;  // distance from the eye along its line of sight, in cube sides
};

// Where the color (red, green, blue, each 0 to 255: any point of the cube) lands in a viewport
// of width x height pixels. The cube, of side 1, stands centred on the origin with red along
// x (to the right), green along y (up) and blue along z (toward the eye), black at its
// (-0.5, -0.5, -0.5) corner; the eye looks at the centre from view.distance, and the centre
// lands on the viewport's centre. One cube side at the centre's depth spans 1.5 min(width,
// height) / distance pixels: at the first distance, the whole cube within the viewport in any
// turn.
ScreenPoint projectColor(double red, double green, double blue, const CubeView& view, int32_t width, int32_t height);

// The same for many colors under one view, its turn worked out once.
class CubeProjection {
public:
    CubeProjection(const CubeView& view, int32_t width, int32_t height);
    ScreenPoint operator()(double red, double green, double blue) const {
        const double x = red / 255 - 0.5, y = green / 255 - 0.5, z = blue / 255 - 0.5;
        // Turned about y, then tipped about x.
        const double turnedX = x * cosYaw_ + z * sinYaw_;
        const double turnedZ = -x * sinYaw_ + z * cosYaw_;
        const double tippedY = y * cosPitch_ - turnedZ * sinPitch_;
        const double tippedZ = y * sinPitch_ + turnedZ * cosPitch_;
        const double depth = distance_ - tippedZ;
        const double scale = focal_ / depth;
        return ScreenPoint{centreX_ + turnedX * scale, centreY_ + tippedY * scale, depth};
    }

private:
    double cosYaw_, sinYaw_, cosPitch_, sinPitch_, distance_, focal_, centreX_, centreY_;
};

}  // namespace colorquant
