// The color cube drawn into a picture's pixels, which the window then hands to OpenGL whole:
// on Mesa's software renderer 100,000 points cost far more as GL points than as pixels
// written here. The sampled colors as 2 x 2 points, the nearest in front; the palette's
// colors as larger ringed marks and the grid's as small ones; the cube's edges under the
// points and its axes from black over them; where the axes' names R, G and B go.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "viewer/color_cube.h"

namespace colorquant {

// What the cube shows; every list may be empty.
struct CubeScene {
    std::vector<CubePoint> points;
    // When not empty, one entry per point: the points of 1 stand out in their colors over the
    // others, which are dimmed into the background (a palette color's cluster).
    std::vector<uint8_t> lit;
    std::vector<Pixel> palette;  // larger marks, ringed in black
    std::vector<Pixel> grid;     // small marks, ringed in grey
};

// The background, dark so that light and dark colors both show.
inline const Pixel kCubeBackground(40, 40, 40);

// A non-lit point's color while a cluster is lit: a quarter of it over the background.
Pixel dimmedCubeColor(Pixel color);

// Where an axis's name is to be written: its letter's lower-left corner, in picture pixels.
struct CubeLabel {
    char name = 'R';
    int32_t x = 0;
    int32_t y = 0;
};

// Draws the scene over out's width x height pixels (which it sizes), the viewport of
// projectColor. A point covers the pixel that holds its projection's (x, y) and those to its
// right and above, unless a nearer point, or a lit one, covers them; a palette mark is 7 x 7
// and a grid mark 3 x 3 with a ring of one pixel, centred on the pixel that holds its color's
// place. depths is scratch memory, kept by the caller from one redraw to the next. The labels
// are placed for letters letterWidth x letterHeight, the window's font's.
std::array<CubeLabel, 3> drawCubePicture(const CubeScene& scene, const CubeView& view, int32_t width, int32_t height,
                                         Image& out, std::vector<float>& depths, int32_t letterWidth = 10,
                                         int32_t letterHeight = 12);

}  // namespace colorquant
