// The color cube drawn by OpenGL in a real window on a virtual X server, read back: each point
// stands in its own color where the projection puts it, and the marks and axes where theirs do.
#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "viewer/color_cube_drawing.h"
#include "xvfb_server.h"

using namespace colorquant;

// The GL driver, loaded at run time into this process, leaves allocations behind at exit that
// LeakSanitizer cannot attribute; in a sanitizer build every memory access is still checked.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace {

bool inCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// What the back buffer holds, after everything drawn so far has finished.
Pixel pixelAt(int32_t x, int32_t y) {
    glFinish();
    Pixel pixel;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, &pixel);
    return pixel;
}

TEST(CubeDrawingTest, PointsMarksAndAxesStandWhereTheProjectionPutsThem) {
    if (!xvfbInstalled()) {
        if (inCi()) FAIL() << "Xvfb is not installed (Debian package xvfb)";
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    }
    TempFolder folder;
    XvfbServer server;
    std::string error;
    ASSERT_TRUE(server.start(folder.file("xvfb.log").string(), error)) << error;
    std::string program = "cube_drawing_test", option = "-display", display = server.display();
    std::vector<char*> arguments{program.data(), option.data(), display.data(), nullptr};
    int count = 3;
    glutInit(&count, arguments.data());
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(400, 300);
    const int window = glutCreateWindow("cube");
    glViewport(0, 0, 400, 300);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    // Three colors far apart, one of them lit; a palette color and a grid color away from
    // every point and from each other.
    CubeScene scene;
    scene.points = {{Pixel(60, 200, 150), 0, 1}, {Pixel(200, 60, 220), 1, 1}, {Pixel(128, 128, 128), 2, 1}};
    scene.lit = {1, 0, 1};
    scene.palette = {Pixel(250, 250, 20)};
    scene.grid = {Pixel(20, 240, 240)};
    const Box box{200, 0, 200, 150};
    const CubeView view{-0.6, 0.45, 3.0};
    CubeDrawing drawing;
    drawing.draw(scene, view, box);

    const auto placeOf = [&](Pixel c) {
        const ScreenPoint p = projectColor(c.red, c.green, c.blue, view, box.width, box.height);
        return std::pair{box.left + static_cast<int32_t>(std::floor(p.x)), box.bottom + static_cast<int32_t>(std::floor(p.y))};
    };
    for (size_t i = 0; i < scene.points.size(); ++i) {
        const Pixel color = scene.points[i].color;
        const auto [x, y] = placeOf(color);
        const Pixel expected = scene.lit[i] != 0 ? color : dimmedCubeColor(color);
        EXPECT_EQ(pixelAt(x, y), expected) << i;
        EXPECT_EQ(pixelAt(x + 1, y + 1), expected) << i << ": points are 2 x 2";
    }
    for (const auto& [color, ring, half] : {std::tuple{scene.palette[0], Pixel(0, 0, 0), 3}, std::tuple{scene.grid[0], Pixel(128, 128, 128), 1}}) {
        const auto [x, y] = placeOf(color);
        EXPECT_EQ(pixelAt(x, y), color);
        EXPECT_EQ(pixelAt(x + half, y - half), color);
        EXPECT_EQ(pixelAt(x + half + 1, y), ring);
        EXPECT_EQ(pixelAt(x, y - half - 1), ring);
    }
    // The red axis runs from black's corner to red's, straight on the screen: near its
    // projected middle (perspective moves the true middle a pixel or so) it is red.
    const auto [midX, midY] = placeOf(Pixel(0, 0, 128));
    int reds = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) reds += pixelAt(midX + dx, midY + dy) == Pixel(0, 0, 255) ? 1 : 0;
    EXPECT_GE(reds, 2);
    // The box is the cube's, dark; outside it the window stays as it was.
    EXPECT_EQ(pixelAt(box.left + 1, box.bottom + box.height - 2), kCubeBackground);
    EXPECT_EQ(pixelAt(box.left - 1, 10), Pixel(255, 255, 255));
    EXPECT_EQ(pixelAt(box.left + 10, box.bottom + box.height + 1), Pixel(255, 255, 255));
    // GLUT lets go of the display before the server goes.
    glutDestroyWindow(window);
    glutExit();
    server.stop();
}

}  // namespace
