// The window: the picture as stored, and on request its reduced and reddened versions and its
// rendering in 64 colors chosen for it.
//   colorquant [picture.bmp]     (after the toolkit's own options; "ash1.bmp" by default)
#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>

#include "image/image.h"

Image plainImage;
Image reducedImage;
Image reddenedImage;
Image adaptiveImage;
int showReduced = 0;
int showReddened = 0;
int showAdaptive = 0;

namespace {

// The one argument left after the toolkit's options, handed to the file system as it is.
const char* pictureFile = "ash1.bmp";
const char* const windowTitle = "Color Quantization.  press 'd' for decresed resolution, 'r' to change to red";
constexpr unsigned char escapeKey = 27;

}  // namespace

void initScene() {
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    // Replace, not multiply: every reload leaves exactly this coordinate system.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(-100.0, 100.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // A picture whose load fails keeps what it held, so a failed reload leaves the screen as is.
    plainImage.loadTrueColor(pictureFile);
    reducedImage.loadReduced(pictureFile);
    reddenedImage.loadReddened(pictureFile);
    adaptiveImage.loadAdaptive(pictureFile);
}

void displayScene() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    plainImage.draw(-90, 10);
    if (showReduced == 1) reducedImage.draw(10, 10);
    if (showReddened == 1) reddenedImage.draw(-90, -90);
    // Below the reduced picture: the two 64-color renderings one above the other.
    if (showAdaptive == 1) adaptiveImage.draw(10, -90);
    glutSwapBuffers();
    glFlush();
}

void handleKey(unsigned char key, int /*x*/, int /*y*/) {
    if (key == escapeKey) std::exit(0);
    if (key == 'i') initScene();
    if (key == 'd') showReduced = 1;
    if (key == 'r') showReddened = 1;
    if (key == 'a') showAdaptive = 1;
    glutPostRedisplay();
}

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [picture.bmp]\n", argv[0]);
        return 2;
    }
    if (argc == 2) pictureFile = argv[1];
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(800, 600);
    glutInitWindowPosition(100, 100);
    glutCreateWindow(windowTitle);
    glutDisplayFunc(displayScene);
    glutKeyboardFunc(handleKey);
    initScene();
    glutMainLoop();
    return 0;
}
