#include "viewer/screen_place.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace colorquant {

void moveCurrentWindow(int x, int y) {
    // GLUT makes its window's context current on the window itself: the drawable is its X window.
    Display* const display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (display == nullptr || drawable == 0) return;
    XMoveWindow(display, drawable, x, y);
    XFlush(display);
}

}  // namespace colorquant
