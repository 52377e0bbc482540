/*
 * Projects colors through one CubeProjection and paints them into the image from back to front:
 * background, cube edges, points, axes, then grid and palette marks. Only the points compare
 * depths, in a buffer of one float per pixel; the other layers rely on the order they are drawn
 * in, so moving one changes what covers what. The axes' letters are not painted but returned as
 * places for the caller to write them.
 */
#include "viewer/cube_picture.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "viewer/raster_drawing.h"

namespace colorquant {

namespace {

using Corner = std::array<double, 3>;
// The index's bits tell which channels are full: 4 red, 2 green, 1 blue, so corner 5 is {255, 0,
// 255}. The edge and axis loops find corners by these bits and depend on this order.
constexpr std::array<Corner, 8> kCorners{{{0, 0, 0},
                                          {0, 0, 255},
                                          {0, 255, 0},
                                          {0, 255, 255},
                                          {255, 0, 0},
                                          {255, 0, 255},
                                          {255, 255, 0},
                                          {255, 255, 255}}};
const Pixel kEdge(150, 150, 150);

struct Place {
    int32_t x, y;
};

// Rounds down, not toward zero: a place at -0.5 belongs to column -1, outside the picture, and not
// to column 0.
Place placeOf(const CubeProjection& project, const Corner& color) {
    const ScreenPoint p = project(color[0], color[1], color[2]);
    return Place{static_cast<int32_t>(std::floor(p.x)), static_cast<int32_t>(std::floor(p.y))};
}

// No depth is tested: a later mark covers an earlier one. The ring is a larger square under the
// color's, 9 x 9 under 7 x 7 for half 3.
void drawMarks(Image& out, const CubeProjection& project, const std::vector<Pixel>& colors, Pixel ring, int32_t half) {
    for (const Pixel& color : colors) {
        const Place p = placeOf(project, {static_cast<double>(color.red), static_cast<double>(color.green), static_cast<double>(color.blue)});
        fillRect(out, p.x - half - 1, p.y - half - 1, 2 * half + 3, 2 * half + 3, ring);
        fillRect(out, p.x - half, p.y - half, 2 * half + 1, 2 * half + 1, color);
    }
}

}  // namespace

Pixel dimmedCubeColor(Pixel color) {
    // Summed as int, so nothing wraps: 255 over a background of 40 gives (255 + 120) / 4 = 93, and
    // 0 gives 30.
    const auto mix = [](uint8_t value, uint8_t background) { return static_cast<uint8_t>((value + 3 * background) / 4); };
    return Pixel(mix(color.blue, kCubeBackground.blue), mix(color.green, kCubeBackground.green),
                 mix(color.red, kCubeBackground.red));
}

std::array<CubeLabel, 3> drawCubePicture(const CubeScene& scene, const CubeView& view, int32_t width, int32_t height,
                                         Image& out, std::vector<float>& depths, int32_t letterWidth,
                                         int32_t letterHeight) {
    out.width = std::max(width, 0);
    out.height = std::max(height, 0);
    const size_t area = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
    out.pixels.assign(area, kCubeBackground);
    depths.assign(area, std::numeric_limits<float>::infinity());
    const CubeProjection project(view, out.width, out.height);

    // Corners one bit apart share an edge.
    for (size_t a = 0; a < kCorners.size(); ++a) {
        for (const size_t bit : {size_t{1}, size_t{2}, size_t{4}}) {
            // Taken only from the end that lacks the bit, so each of the 12 edges is drawn once.
            if ((a & bit) != 0) continue;
            const Place from = placeOf(project, kCorners[a]), to = placeOf(project, kCorners[a | bit]);
            drawLine(out, from.x, from.y, to.x, to.y, kEdge, 1, false);
        }
    }

    // A lit point stands in front of every other: its depth less the cube's whole depth range.
    const bool anyLit = scene.lit.size() == scene.points.size() && !scene.points.empty();
    // Within the distance limits a point's depth stays between about 0.9 and 8.9, so taking 10
    // away makes every lit depth negative and every other one stays positive.
    const float litAhead = static_cast<float>(kFarthestCube + 2);
    for (size_t i = 0; i < scene.points.size(); ++i) {
        const Pixel color = scene.points[i].color;
        const ScreenPoint p = project(color.red, color.green, color.blue);
        // A lit list of another length than the points is ignored, which keeps this index in
        // range; one of all zeros dims every point.
        const bool lit = anyLit && scene.lit[i] != 0;
        const float depth = static_cast<float>(p.depth) - (lit ? litAhead : 0.0f);
        const Pixel shown = anyLit && !lit ? dimmedCubeColor(color) : color;
        const auto x0 = static_cast<int64_t>(std::floor(p.x)), y0 = static_cast<int64_t>(std::floor(p.y));
        for (int64_t y = y0; y < y0 + 2; ++y) {
            if (y < 0 || y >= out.height) continue;
            for (int64_t x = x0; x < x0 + 2; ++x) {
                if (x < 0 || x >= out.width) continue;
                const size_t at = static_cast<size_t>(y * out.width + x);
                // At equal depth the earlier point keeps the pixel.
                if (depth >= depths[at]) continue;
                depths[at] = depth;
                out.pixels[at] = shown;
            }
        }
    }

    // The axes from black in their own colors over the points, then the marks over everything.
    for (const size_t axis : {size_t{4}, size_t{2}, size_t{1}}) {
        const Corner& end = kCorners[axis];
        const Place from = placeOf(project, kCorners[0]), to = placeOf(project, end);
        // Pixel takes blue, green, red, hence the corner's channels in reverse.
        drawLine(out, from.x, from.y, to.x, to.y,
                 Pixel(static_cast<uint8_t>(end[2]), static_cast<uint8_t>(end[1]), static_cast<uint8_t>(end[0])), 2, false);
    }
    drawMarks(out, project, scene.grid, Pixel(128, 128, 128), 1);
    drawMarks(out, project, scene.palette, Pixel(0, 0, 0), 3);

    // The names a little past the axes' ends, the letter's middle there.
    std::array<CubeLabel, 3> labels{};
    // 300 lies beyond the cube's 255: 45 / 255, about 0.18 of a side, past the axis's end.
    const std::array<std::pair<Corner, char>, 3> names{{{{300, 0, 0}, 'R'}, {{0, 300, 0}, 'G'}, {{0, 0, 300}, 'B'}}};
    for (size_t i = 0; i < names.size(); ++i) {
        const Place p = placeOf(project, names[i].first);
        labels[i] = CubeLabel{names[i].second, p.x - letterWidth / 2, p.y - letterHeight / 2};
    }
    return labels;
}

}  // namespace colorquant
