// The window: the picture as stored, and on request its reduced and reddened versions and its
// rendering in 64 colors chosen for it, each in a box of its own quarter; the two 64-color
// pictures with each pixel its nearest color or by error diffusion. Pictures larger than their
// box are shown shrunk to fit; the wheel zooms and a drag pans all four together.
//   colorquant [toolkit options] [--] [picture]     ("ash1.bmp" by default)
#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "image/draw_pixels.h"
#include "viewer/command_line.h"
#include "viewer/load_messages.h"
#include "viewer/picture_captions.h"
#include "viewer/picture_set.h"
#include "viewer/picture_view.h"
#include "viewer/scaled_picture.h"
#include "viewer/window_layout.h"

using namespace colorquant;

PictureSet pictures;
int showReduced = 0;
int showReddened = 0;
int showAdaptive = 0;
int showCaptions = 0;
// The two 64-color quarters drawn by error diffusion rather than in each pixel's nearest color.
int showDiffused = 0;

namespace {

const char* pictureFile = "ash1.bmp";
const char* const windowTitle = "Color Quantization.  press 'd' for decresed resolution, 'r' to change to red";
constexpr unsigned char escapeKey = 27;
// freeglut hands a wheel click to the mouse callback as a press and a release of these.
constexpr int wheelUpButton = 3;
constexpr int wheelDownButton = 4;
// From a box's lower-left corner down to the baseline of its caption.
constexpr int captionDrop = 17;
void* const captionFont = GLUT_BITMAP_8_BY_13;

int32_t windowWidth = 800;
int32_t windowHeight = 600;
bool picturesLoaded = false;
std::array<ScaledPicture, 4> scaledPictures;
std::array<std::string, 4> captions;
// The reduced and adaptive pictures of the mapping not shown, with their captions, swapped with
// those of the quarters by 'f'. Those of diffusion are made on the first 'f' after a load, or
// with the load while diffusion is shown.
std::array<ScaledPicture, 2> otherMapping;
std::array<std::string, 2> otherCaptions;
constexpr std::array<Quarter, 2> kMappedQuarters{Quarter::reduced, Quarter::adaptive};
PictureView view;
bool reloadPending = false;
bool dragging = false;
int dragX = 0;
int dragY = 0;
// What a box shows, reused by every box and every redraw.
Image boxPixels;

size_t indexOf(Quarter quarter) { return static_cast<size_t>(quarter); }

// The picture of the quarter in the mapping asked for; both kinds exist only for the reduced and
// adaptive quarters.
const Image& pictureOf(Quarter quarter, bool diffused) {
    switch (quarter) {
        case Quarter::plain: return pictures.plain;
        case Quarter::reduced: return diffused ? pictures.reducedDiffused : pictures.reduced;
        case Quarter::reddened: return pictures.reddened;
        case Quarter::adaptive: return diffused ? pictures.adaptiveDiffused : pictures.adaptive;
    }
    return pictures.plain;
}

bool shown(Quarter quarter) {
    switch (quarter) {
        case Quarter::plain: return true;
        case Quarter::reduced: return showReduced == 1;
        case Quarter::reddened: return showReddened == 1;
        case Quarter::adaptive: return showAdaptive == 1;
    }
    return false;
}

// Every box has the same size.
Extent boxExtent() {
    const Box box = quarterBox(Quarter::plain, windowWidth, windowHeight);
    return Extent{box.width, box.height};
}

Extent pictureExtent() { return Extent{pictures.plain.width, pictures.plain.height}; }

void prepareScaledPictures() { prepareTogether(scaledPictures, boxExtent()); }

// The reduced and adaptive quarters trade pictures and captions with the other mapping.
void swapMappings() {
    for (size_t i = 0; i < kMappedQuarters.size(); ++i) {
        std::swap(scaledPictures[indexOf(kMappedQuarters[i])], otherMapping[i]);
        std::swap(captions[indexOf(kMappedQuarters[i])], otherCaptions[i]);
    }
}

// The pictures of one load replace the shown ones together, with their captions. The zoom and
// pan stay where the picture kept its size; a picture of another size starts fitted.
void commitPictures(PictureSet&& loaded, std::array<std::string, 4>&& loadedCaptions,
                    const std::array<std::string, 2>& loadedDiffusedCaptions) {
    const bool sameSize = picturesLoaded && loaded.plain.width == pictures.plain.width &&
                          loaded.plain.height == pictures.plain.height;
    pictures = std::move(loaded);
    captions = std::move(loadedCaptions);
    otherCaptions = loadedDiffusedCaptions;
    picturesLoaded = true;
    for (const Quarter quarter : kQuarters) scaledPictures[indexOf(quarter)].reset(pictureOf(quarter, false));
    for (size_t i = 0; i < kMappedQuarters.size(); ++i) otherMapping[i].reset(pictureOf(kMappedQuarters[i], true));
    if (showDiffused == 1) swapMappings();
    if (!sameSize) view = PictureView{};
    clampView(view, pictureExtent(), boxExtent());
    prepareScaledPictures();
}

// Work that needs memory for its results: false, with the reason recorded, if it runs out.
template <typename Work>
bool whileMemoryLasts(Work work) {
    try {
        work();
        return true;
    } catch (const std::bad_alloc&) {
        setLastLoadFailure(LoadFailure{LoadError::outOfMemory, "", "", 0, 0, 0});
        return false;
    }
}

void sayWhyItFailed() { std::fputs(loadFailureLine(pictureFile, lastLoadFailure()).c_str(), stderr); }

// A picture that cannot be loaded leaves the shown ones as they are, and says why. While
// diffusion is shown, its pictures come with the load.
void loadPictures() {
    PictureSet loaded;
    std::array<std::string, 4> loadedCaptions;
    std::array<std::string, 2> loadedDiffusedCaptions;
    const bool ready = loadPictureSet(pictureFile, loaded) && (showDiffused == 0 || addDiffusedPictures(loaded)) &&
                       whileMemoryLasts([&] {
                           loadedCaptions = pictureCaptions(loaded);
                           if (loaded.diffused) loadedDiffusedCaptions = diffusedCaptions(loaded);
                       });
    if (!ready) {
        sayWhyItFailed();
        return;
    }
    commitPictures(std::move(loaded), std::move(loadedCaptions), loadedDiffusedCaptions);
}

// 'f': the two 64-color quarters change mapping, keeping the view. Before any picture is loaded
// it only sets which mapping the first load shows. Where the diffused pictures cannot be made,
// the quarters stay as they are, and the reason is written as for a load.
void switchMapping() {
    if (picturesLoaded && !pictures.diffused) {
        std::array<std::string, 2> made;
        if (!addDiffusedPictures(pictures) || !whileMemoryLasts([&] { made = diffusedCaptions(pictures); })) {
            // Pictures without their captions are not kept, so the next 'f' tries both again.
            pictures.diffused = false;
            pictures.reducedDiffused = Image{};
            pictures.adaptiveDiffused = Image{};
            sayWhyItFailed();
            return;
        }
        for (size_t i = 0; i < kMappedQuarters.size(); ++i) {
            otherMapping[i].reset(pictureOf(kMappedQuarters[i], true));
            otherCaptions[i] = std::move(made[i]);
        }
    }
    showDiffused = 1 - showDiffused;
    if (!picturesLoaded) return;
    swapMappings();
    prepareScaledPictures();
}

}  // namespace

void initScene() {
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    // The window's coordinates run from -100 to 100 on both axes. Pictures and captions are
    // placed in window pixels (glWindowPos), which this does not move; replace, not multiply,
    // so that every reload leaves exactly this system.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(-100.0, 100.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    loadPictures();
}

namespace {

void reloadPictures(int /*unused*/) {
    // Cleared first: a press that comes during this load asks for one more.
    reloadPending = false;
    initScene();
    glutPostRedisplay();
}

}  // namespace

namespace {

void drawCaption(const Box& box, const std::string& text) {
    // Cut to the box's width, so that a narrow window does not run one caption into the next.
    std::string fitting = text;
    while (!fitting.empty() &&
           glutBitmapLength(captionFont, reinterpret_cast<const unsigned char*>(fitting.c_str())) > box.width)
        fitting.pop_back();
    glColor3ub(0, 0, 0);
    glWindowPos2i(box.left, box.bottom - captionDrop);
    glutBitmapString(captionFont, reinterpret_cast<const unsigned char*>(fitting.c_str()));
}

}  // namespace

void displayScene() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (picturesLoaded) {
        for (const Quarter quarter : kQuarters) {
            if (!shown(quarter)) continue;
            const Box box = quarterBox(quarter, windowWidth, windowHeight);
            scaledPictures[indexOf(quarter)].copyShownPart(view, boxExtent(), boxPixels);
            glWindowPos2i(box.left, box.bottom);
            drawPackedPixels(boxPixels.width, boxPixels.height, boxPixels.pixels.data());
            if (showCaptions == 1) drawCaption(box, captions[indexOf(quarter)]);
        }
    }
    glutSwapBuffers();
    glFlush();
}

void handleKey(unsigned char key, int /*x*/, int /*y*/) {
    if (key == escapeKey) std::exit(0);
    // Presses that come while a reload waits to run are one reload.
    if (key == 'i' && !reloadPending) {
        reloadPending = true;
        glutTimerFunc(0, reloadPictures, 0);
    }
    if (key == 'd') showReduced = 1;
    if (key == 'r') showReddened = 1;
    if (key == 'a') showAdaptive = 1;
    if (key == 'c') showCaptions = 1 - showCaptions;
    if (key == 'f') switchMapping();
    glutPostRedisplay();
}

namespace {

// The pixel of the box under the pointer (GLUT's x and y, from the window's upper-left corner),
// from the lower-left corner of the box of the quarter the pointer is in; on the margin, the
// box pixel nearest to it.
void boxPixelAt(int x, int y, int64_t& boxX, int64_t& boxY) {
    const int32_t fromBottom = windowHeight - 1 - y;
    const Box box = quarterBox(quarterAt(x, fromBottom, windowWidth, windowHeight), windowWidth, windowHeight);
    boxX = std::clamp<int64_t>(x - box.left, 0, std::max(0, box.width - 1));
    boxY = std::clamp<int64_t>(fromBottom - box.bottom, 0, std::max(0, box.height - 1));
}

}  // namespace

void handleMouse(int button, int state, int x, int y) {
    if (button == wheelUpButton || button == wheelDownButton) {
        // A wheel click is a press and a release: one step, on the press.
        if (state != GLUT_DOWN) return;
        int64_t boxX = 0, boxY = 0;
        boxPixelAt(x, y, boxX, boxY);
        if (button == wheelUpButton) zoomIn(view, pictureExtent(), boxExtent(), boxX, boxY);
        if (button == wheelDownButton) zoomOut(view, pictureExtent(), boxExtent(), boxX, boxY);
        glutPostRedisplay();
    } else if (button == GLUT_LEFT_BUTTON) {
        dragging = state == GLUT_DOWN;
        dragX = x;
        dragY = y;
    }
}

void handleMotion(int x, int y) {
    if (!dragging) return;
    // GLUT counts y downward; the view counts it upward.
    panView(view, pictureExtent(), boxExtent(), x - dragX, dragY - y);
    dragX = x;
    dragY = y;
    glutPostRedisplay();
}

void handleReshape(int width, int height) {
    const Extent oldBox = boxExtent();
    windowWidth = std::max(width, 0);
    windowHeight = std::max(height, 0);
    glViewport(0, 0, width, height);
    resizeView(view, pictureExtent(), oldBox, boxExtent());
    prepareScaledPictures();
}

int main(int argc, char** argv) {
    CommandLine commandLine = splitCommandLine(argc, argv);
    if (commandLine.pictures.size() > 1) {
        std::fputs("usage: colorquant [toolkit options] [--] [picture]\n", stderr);
        return 2;
    }
    if (commandLine.pictures.size() == 1) pictureFile = commandLine.pictures.front();
    int toolkitCount = static_cast<int>(commandLine.toolkitArguments.size());
    commandLine.toolkitArguments.push_back(nullptr);
    glutInit(&toolkitCount, commandLine.toolkitArguments.data());
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(800, 600);
    glutInitWindowPosition(100, 100);
    glutCreateWindow(windowTitle);
    glutDisplayFunc(displayScene);
    glutKeyboardFunc(handleKey);
    glutMouseFunc(handleMouse);
    glutMotionFunc(handleMotion);
    glutReshapeFunc(handleReshape);
    initScene();
    glutMainLoop();
    return 0;
}
