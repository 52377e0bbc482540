// The color cube on the screen, the one file of its views that speaks OpenGL: the picture
// drawCubePicture makes, handed over at the box's corner, and the axes' names in a GLUT font.
#pragma once

#include <vector>

#include "image/image.h"
#include "viewer/color_cube.h"
#include "viewer/cube_picture.h"
#include "viewer/window_layout.h"

namespace colorquant {

class CubeDrawing {
public:
    // Draws the scene in the box (window pixels from the window's lower-left corner), whose
    // lower-left corner is that of projectColor's viewport, and leaves the GL state it
    // changes as it found it.
    void draw(const CubeScene& scene, const CubeView& view, const Box& box);

private:
    // Reused from redraw to redraw.
    Image picture_;
    std::vector<float> depths_;
};

}  // namespace colorquant
