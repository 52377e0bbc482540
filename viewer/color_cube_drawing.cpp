// The cube is rendered on the CPU into a picture kept between redraws, copied to the box's corner
// in one go, and only then lettered through GLUT, inside a scissor rectangle.
#define GL_GLEXT_PROTOTYPES 1
#include "viewer/color_cube_drawing.h"

#include <GL/freeglut.h>

#include <array>

#include "image/draw_pixels.h"

namespace colorquant {

void CubeDrawing::draw(const CubeScene& scene, const CubeView& view, const Box& box) {
    if (box.width <= 0 || box.height <= 0) return;
    const std::array<CubeLabel, 3> labels = drawCubePicture(scene, view, box.width, box.height, picture_, depths_);
    glPushAttrib(GL_SCISSOR_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT);
    glWindowPos2i(box.left, box.bottom);
    drawPackedPixels(picture_.width, picture_.height, picture_.pixels.data());
    // A name past the box's edge is cut there, not drawn over the next quarter.
    glScissor(box.left, box.bottom, box.width, box.height);
    glEnable(GL_SCISSOR_TEST);
    // glWindowPos latches the current color for bitmaps, so white must be set before the letters'
    // positions.
    glColor3ub(255, 255, 255);
    for (const CubeLabel& label : labels) {
        glWindowPos2i(box.left + label.x, box.bottom + label.y);
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_18, label.name);
    }
    glPopAttrib();
}

}  // namespace colorquant
