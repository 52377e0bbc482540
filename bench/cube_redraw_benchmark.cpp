// One redraw of the color cube in the lower-right box of an 800 x 600 window: at most 100,000
// colors sampled from a photograph as points, its 64 adaptive colors and the 64 of the grid as marks,
// the edges and the axes, finished (glFinish) as a frame must be before it shows. Also the
// same with one palette color's cluster lit, the same with 100,000 colors spread through the
// whole cube, and the sampling itself, done once per picture.
//   cube_redraw_benchmark PHOTO.bmp [--shot OUT.ppm] [benchmark options]     (needs DISPLAY)
// --shot writes the window after one redraw instead. bench/run-cube-redraw starts a virtual X
// server and runs it on one core, Mesa drawing on that core alone, and on all.
#include <benchmark/benchmark.h>

#include <GL/freeglut.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "viewer/color_cube_drawing.h"
#include "viewer/palette_budget.h"
#include "viewer/window_layout.h"

using namespace colorquant;

namespace {

Image plain;
CubeScene scene;
CubeView view;
CubeDrawing drawing;
const Box kBox = quarterBox(Quarter::adaptive, 800, 600);

void redraw() {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawing.draw(scene, view, kBox);
    glutSwapBuffers();
    glFinish();
}

void cubeRedraw(benchmark::State& state) {
    for (auto _ : state) {
        // A drag's step between frames, so that no frame repeats the last.
        turnCube(view, 3, 0);
        redraw();
    }
    state.counters["points"] = static_cast<double>(scene.points.size());
}

void cubeRedrawLit(benchmark::State& state) {
    Image adaptive;
    std::vector<Pixel> palette;
    adaptivePicture(plain, 64, adaptive, palette);
    scene.lit = clusterOf(scene.points, adaptive, palette.front());
    for (auto _ : state) {
        turnCube(view, 3, 0);
        redraw();
    }
    scene.lit.clear();
}

// 100,000 colors, each of its own, spread through the whole cube: every point is drawn
// somewhere, the most a sample holds.
void cubeRedrawFull(benchmark::State& state) {
    const std::vector<CubePoint> photograph = std::move(scene.points);
    scene.points.clear();
    for (uint32_t i = 0; i < kCubeSampleSize; ++i) {
        const uint32_t spread = i * 2654435761u;
        scene.points.push_back(CubePoint{Pixel(static_cast<uint8_t>(spread >> 8), static_cast<uint8_t>(spread >> 16),
                                               static_cast<uint8_t>(spread >> 24)),
                                         i, 1});
    }
    for (auto _ : state) {
        turnCube(view, 3, 0);
        redraw();
    }
    state.counters["points"] = static_cast<double>(scene.points.size());
    scene.points = photograph;
}

void sampling(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<CubePoint> points = sampleCubeColors(plain);
        benchmark::DoNotOptimize(points.data());
    }
}

// The window is never shown (no main loop runs), so the frame is read from the back buffer
// before the swap.
bool writeShot(const char* file) {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawing.draw(scene, view, kBox);
    glFinish();
    std::vector<Pixel> frame(800 * 600);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
    std::FILE* out = std::fopen(file, "wb");
    if (out == nullptr) return false;
    std::fprintf(out, "P6 800 600 255\n");
    for (int y = 599; y >= 0; --y) std::fwrite(&frame[static_cast<size_t>(y) * 800], sizeof(Pixel), 800, out);
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    benchmark::Initialize(&argc, argv);
    const char* shot = nullptr;
    if (argc == 4 && std::strcmp(argv[2], "--shot") == 0) shot = argv[3];
    else if (argc != 2) {
        std::fputs("usage: cube_redraw_benchmark PHOTO.bmp [--shot OUT.ppm] [benchmark options]\n", stderr);
        return 2;
    }
    if (plain.loadTrueColor(argv[1]) != 0) {
        std::fprintf(stderr, "cube_redraw_benchmark: cannot read %s\n", argv[1]);
        return 1;
    }
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(800, 600);
    glutInitWindowPosition(0, 0);
    glutCreateWindow("cube");
    glViewport(0, 0, 800, 600);
    scene.points = sampleCubeColors(plain);
    std::vector<Pixel> palette;
    Image adaptive;
    adaptivePicture(plain, 64, adaptive, palette);
    scene.palette = palette;
    scene.grid = gridPalette(gridBitsFor(64), GridLevels::cut);
    if (shot != nullptr) return writeShot(shot) ? 0 : 1;
    // The first frames set up Mesa's drawing code; the benchmark times the ones after.
    for (int i = 0; i < 3; ++i) redraw();
    benchmark::RegisterBenchmark("cubeRedraw", cubeRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("cubeRedrawLit", cubeRedrawLit)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("cubeRedrawFull", cubeRedrawFull)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("sampling", sampling)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
