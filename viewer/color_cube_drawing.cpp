#define GL_GLEXT_PROTOTYPES 1
#include "viewer/color_cube_drawing.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace colorquant {

namespace {

constexpr double kMostCorner = 0.8660254037844386;  // half the cube's diagonal
constexpr uint32_t kDepthBuckets = 512;

Pixel dimmed(Pixel color) {
    const auto mix = [](uint8_t value, uint8_t background) {
        return static_cast<uint8_t>((value + 3 * background) / 4);
    };
    return Pixel(mix(color.blue, kCubeBackground.blue), mix(color.green, kCubeBackground.green),
                 mix(color.red, kCubeBackground.red));
}

void vertexOf(const ScreenPoint& p) { glVertex2d(p.x, p.y); }

ScreenPoint project(const std::array<double, 3>& color, const CubeView& view, const Box& box) {
    return projectColor(color[0], color[1], color[2], view, box.width, box.height);
}

// Marks of one size ringed in another color: the ring a larger point drawn first.
void drawMarks(const std::vector<Pixel>& colors, Pixel ring, float size, const CubeView& view, const Box& box) {
    if (colors.empty()) return;
    for (const bool inner : {false, true}) {
        glPointSize(inner ? size : size + 2);
        glBegin(GL_POINTS);
        for (const Pixel& color : colors) {
            const ScreenPoint p = projectColor(color.red, color.green, color.blue, view, box.width, box.height);
            const Pixel shown = inner ? color : ring;
            glColor3ub(shown.red, shown.green, shown.blue);
            glVertex2d(std::floor(p.x) + 0.5, std::floor(p.y) + 0.5);
        }
        glEnd();
    }
}

}  // namespace

void CubeDrawing::draw(const CubeScene& scene, const CubeView& view, const Box& box) {
    if (box.width <= 0 || box.height <= 0) return;
    glPushAttrib(GL_VIEWPORT_BIT | GL_SCISSOR_BIT | GL_ENABLE_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_CURRENT_BIT |
                 GL_COLOR_BUFFER_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, box.width, 0, box.height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(box.left, box.bottom, box.width, box.height);
    glScissor(box.left, box.bottom, box.width, box.height);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_BLEND);
    glClearColor(kCubeBackground.red / 255.0f, kCubeBackground.green / 255.0f, kCubeBackground.blue / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    // The edges thin and grey under the points; the three axes from black, in their colors,
    // over them.
    static constexpr std::array<std::array<double, 3>, 8> corners{{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
                                                                    {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}}};
    glLineWidth(1);
    glColor3ub(150, 150, 150);
    glBegin(GL_LINES);
    for (size_t a = 0; a < corners.size(); ++a) {
        for (size_t b = a + 1; b < corners.size(); ++b) {
            // Corners one bit apart share an edge.
            const size_t differ = a ^ b;
            if (differ != 1 && differ != 2 && differ != 4) continue;
            vertexOf(project(corners[a], view, box));
            vertexOf(project(corners[b], view, box));
        }
    }
    glEnd();

    // The points, farthest first: a counting sort of their depths into buckets, which is all
    // the order 2-pixel points need and takes one pass.
    const size_t count = scene.points.size();
    const bool anyLit = scene.lit.size() == count && count > 0;
    places_.resize(2 * count);
    colors_.resize(count);
    buckets_.assign(kDepthBuckets + 1, 0);
    const double nearest = view.distance - kMostCorner;
    const double span = 2 * kMostCorner;
    xs_.resize(count);
    ys_.resize(count);
    bucketOf_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const Pixel color = scene.points[i].color;
        const ScreenPoint p = projectColor(color.red, color.green, color.blue, view, box.width, box.height);
        xs_[i] = static_cast<float>(std::floor(p.x) + 1);
        ys_[i] = static_cast<float>(std::floor(p.y) + 1);
        // Lit points count as nearest of all, so they stand over the dimmed ones.
        double fromFar = 1 - (p.depth - nearest) / span;
        if (anyLit && scene.lit[i] != 0) fromFar = 1;
        if (anyLit && scene.lit[i] == 0) fromFar = std::min(fromFar, 0.999);
        bucketOf_[i] = static_cast<uint32_t>(std::clamp(fromFar, 0.0, 1.0) * (kDepthBuckets - 1));
        ++buckets_[bucketOf_[i] + 1];
    }
    for (uint32_t b = 1; b <= kDepthBuckets; ++b) buckets_[b] += buckets_[b - 1];
    for (size_t i = 0; i < count; ++i) {
        const uint32_t place = buckets_[bucketOf_[i]]++;
        places_[2 * place] = xs_[i];
        places_[2 * place + 1] = ys_[i];
        const Pixel color = scene.points[i].color;
        colors_[place] = anyLit && scene.lit[i] == 0 ? dimmed(color) : color;
    }
    if (count > 0) {
        glPointSize(2);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, places_.data());
        // Pixel is three bytes red, green, blue: what GL_UNSIGNED_BYTE colors of size 3 read.
        glColorPointer(3, GL_UNSIGNED_BYTE, 0, colors_.data());
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count));
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }

    glLineWidth(2);
    glBegin(GL_LINES);
    for (const size_t axis : {size_t{1}, size_t{2}, size_t{4}}) {
        const auto& end = corners[axis];
        glColor3ub(static_cast<GLubyte>(end[0]), static_cast<GLubyte>(end[1]), static_cast<GLubyte>(end[2]));
        vertexOf(project(corners[0], view, box));
        vertexOf(project(end, view, box));
    }
    glEnd();

    drawMarks(scene.grid, Pixel(128, 128, 128), 3, view, box);
    drawMarks(scene.palette, Pixel(0, 0, 0), 7, view, box);

    // The axes' names a little past their ends, in white.
    const std::array<std::pair<std::array<double, 3>, char>, 3> names{{{{300, 0, 0}, 'R'}, {{0, 300, 0}, 'G'}, {{0, 0, 300}, 'B'}}};
    glColor3ub(255, 255, 255);
    for (const auto& [place, name] : names) {
        const ScreenPoint p = project(place, view, box);
        glWindowPos2i(box.left + static_cast<GLint>(p.x) - 5, box.bottom + static_cast<GLint>(p.y) - 6);
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_18, name);
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}

}  // namespace colorquant
