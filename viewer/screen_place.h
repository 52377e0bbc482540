// The window's place on the screen where GLUT cannot set it without side effects: freeglut's
// glutPositionWindow leaves full screen first.
#pragma once

namespace colorquant {

// Moves the window of the current OpenGL context to (x, y) on the screen, its upper-left corner.
void moveCurrentWindow(int x, int y);

}  // namespace colorquant
