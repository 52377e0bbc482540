// The window tests' own drawing of caption text, to compare the viewer's captions with:
//   caption_painter FONT X Y TEXT [FONT X Y TEXT...]
// opens an 800 x 600 white window titled "caption painter" and writes each TEXT in black in
// GLUT's bitmap font FONT (8x13, 9x15 or helvetica18), its baseline starting at window pixel
// (X, Y) from the lower left.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Text {
    void* font;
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
        glutBitmapString(t.font, reinterpret_cast<const unsigned char*>(t.text.c_str()));
    }
    glutSwapBuffers();
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    for (int i = 1; i + 3 < argc; i += 4) {
        const std::string font = argv[i];
        void* const glutFont = font == "helvetica18" ? GLUT_BITMAP_HELVETICA_18
                               : font == "9x15"      ? GLUT_BITMAP_9_BY_15
                                                     : GLUT_BITMAP_8_BY_13;
        texts.push_back({glutFont, std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), argv[i + 3]});
    }
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(800, 600);
    glutInitWindowPosition(100, 100);
    glutCreateWindow("caption painter");
    glutDisplayFunc(paint);
    glutMainLoop();
    return 0;
}
