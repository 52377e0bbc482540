// The window tests' own drawing of caption text, to compare the viewer's captions with:
//   caption_painter X Y TEXT [X Y TEXT...]
// opens an 800 x 600 white window titled "caption painter" and writes each TEXT in black in
// GLUT's 8 x 13 bitmap font, its baseline starting at window pixel (X, Y) from the lower left.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Text {
    int x;
    int y;
    std::string text;
};
std::vector<Text> texts;

void paint() {
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    for (const Text& t : texts) {
        glColor3ub(0, 0, 0);
        glWindowPos2i(t.x, t.y);
        glutBitmapString(GLUT_BITMAP_8_BY_13, reinterpret_cast<const unsigned char*>(t.text.c_str()));
    }
    glutSwapBuffers();
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    for (int i = 1; i + 2 < argc; i += 3) texts.push_back({std::atoi(argv[i]), std::atoi(argv[i + 1]), argv[i + 2]});
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(800, 600);
    glutInitWindowPosition(100, 100);
    glutCreateWindow("caption painter");
    glutDisplayFunc(paint);
    glutMainLoop();
    return 0;
}
