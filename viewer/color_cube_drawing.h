// The color cube on the screen, the one file of its views that speaks OpenGL: the sampled
// colors as points in their own colors, farthest first, the palette's colors as larger marks
// and the grid's as small ones, the cube's edges, and its axes from black labelled R, G and B.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/pixel.h"
#include "viewer/color_cube.h"
#include "viewer/window_layout.h"

namespace colorquant {

// What the cube shows; every list may be empty.
struct CubeScene {
    std::vector<CubePoint> points;
    // When not empty, one entry per point: the points of 1 stand out in their colors over the
    // others, dimmed into the background (a palette color's cluster).
    std::vector<uint8_t> lit;
    std::vector<Pixel> palette;  // larger marks, ringed in black
    std::vector<Pixel> grid;     // small marks, ringed in grey
};

// The cube's background, dark so that light and dark colors both show.
inline const Pixel kCubeBackground(40, 40, 40);

class CubeDrawing {
public:
    // Draws the scene in the box (window pixels from the window's lower-left corner), whose
    // own lower-left corner is the viewport's of projectColor, and leaves the GL state it
    // changes as it found it. Each point is drawn 2 x 2 from the pixel that holds
    // projectColor's (x, y) to the right and up, so that pixel has its color unless a nearer
    // point covers it; a mark is centred on the pixel that holds its color's place.
    void draw(const CubeScene& scene, const CubeView& view, const Box& box);

private:
    // Reused from redraw to redraw: the points' places and colors in drawing order.
    std::vector<float> places_;
    std::vector<Pixel> colors_;
    std::vector<float> xs_, ys_;
    std::vector<uint32_t> bucketOf_;
    std::vector<uint32_t> buckets_;
};

}  // namespace colorquant
