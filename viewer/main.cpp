// The window: the picture as stored, and on request its reduced and reddened versions and its
// rendering in 64 colors chosen for it, each in a box of its own quarter; the two 64-color
// pictures with each pixel its nearest color or by error diffusion. Pictures larger than their
// box are shown shrunk to fit; the wheel zooms and a drag pans all four together.
//   colorquant [toolkit options] [--] [picture]     ("ash1.bmp" by default)
//
// This file is the toolkit's side only: GLUT's set-up, its callbacks handed to the Window
// (window.h), which keeps the state and the work, and the one timer that polls that work.
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "colorquant/colorquant.h"
#include "viewer/callback_timing.h"
#include "viewer/command_line.h"
#include "viewer/key_help.h"
#include "viewer/palette_views.h"
#include "viewer/screen_place.h"
#include "viewer/window.h"

using namespace colorquant;

namespace {

std::string pictureFile = "ash1.bmp";
const char* const windowTitle = "Color Quantization.  press 'd' for decresed resolution, 'r' to change to red";
constexpr unsigned char escapeKey = 27;
// freeglut hands a wheel click to the mouse callback as a press and a release of these.
constexpr int wheelUpButton = 3;
constexpr int wheelDownButton = 4;
constexpr unsigned int pollMilliseconds = 8;

// Made once GLUT has its arguments, never destroyed: Escape and the window's closing end the
// process with work under way.
Window* window = nullptr;
bool pollArmed = false;

[[noreturn]] void quitNow() {
    std::fflush(nullptr);
    _exit(0);
}

void poll(int);

// The one timer: after every callback that may have started work, and while work runs. True
// while it is armed.
bool keepPolling() {
    if (!pollArmed && window->working()) {
        pollArmed = true;
        glutTimerFunc(pollMilliseconds, poll, 0);
    }
    return pollArmed;
}

void poll(int) {
    CallbackTimer timer("poll");
    pollArmed = false;
    if (window->poll()) glutPostRedisplay();
    // For tests: everything asked for so far is made.
    if (!keepPolling()) recordTiming("work-done", 0);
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
    window->start();
    keepPolling();
}

void displayScene() {
    {
        CallbackTimer timer("display");
        window->drawFrame();
        glutSwapBuffers();
        glFlush();
        window->frameShown();
    }
    // Views start their work as they paint.
    keepPolling();
}

void handleKey(unsigned char key, int /*x*/, int /*y*/) {
    if (key == escapeKey) quitNow();
    {
        CallbackTimer timer("key");
        window->key(key);
        glutPostRedisplay();
    }
    keepPolling();
}

// Where the window stood before F11 made it full screen, to go back to.
int windowedX = 100;
int windowedY = 100;

// Full screen is the toolkit's (the window manager's, where there is one). Without a window
// manager freeglut moves the window by what would be its frame's offset, which is then its
// place on the screen, and leaves it there: off the screen's corner by its old place.
void toggleFullScreen() {
    if (glutGet(GLUT_FULL_SCREEN) == 0) {
        windowedX = glutGet(GLUT_WINDOW_X);
        windowedY = glutGet(GLUT_WINDOW_Y);
    }
    glutFullScreenToggle();
}

// On every new size: a window that full screen (or its end) left partly off the screen is put
// back where it belongs, at the screen's corner or where it stood.
void keepOnScreen() {
    if (glutGet(GLUT_WINDOW_X) >= 0 && glutGet(GLUT_WINDOW_Y) >= 0) return;
    const bool full = glutGet(GLUT_FULL_SCREEN) != 0;
    moveCurrentWindow(full ? 0 : std::max(windowedX, 0), full ? 0 : std::max(windowedY, 0));
}

void handleSpecialKey(int key, int /*x*/, int /*y*/) {
    CallbackTimer timer("special");
    SpecialKey special = SpecialKey::other;
    if (key == GLUT_KEY_LEFT) special = SpecialKey::left;
    if (key == GLUT_KEY_RIGHT) special = SpecialKey::right;
    if (key == GLUT_KEY_UP) special = SpecialKey::up;
    if (key == GLUT_KEY_DOWN) special = SpecialKey::down;
    if (key == GLUT_KEY_F1) special = SpecialKey::help;
    if (key == GLUT_KEY_F11) toggleFullScreen();
    window->specialKey(special);
    glutPostRedisplay();
}

void handleMouse(int button, int state, int x, int y) {
    CallbackTimer timer("mouse");
    if (button == wheelUpButton || button == wheelDownButton) {
        // A wheel click is a press and a release: one step, on the press.
        if (state == GLUT_DOWN && window->wheel(x, y, button == wheelUpButton)) glutPostRedisplay();
    } else if (button == GLUT_LEFT_BUTTON) {
        window->leftButton(state == GLUT_DOWN, x, y);
    }
}

void handleMotion(int x, int y) {
    CallbackTimer timer("motion");
    if (window->motion(x, y)) glutPostRedisplay();
}

void handlePassiveMotion(int x, int y) {
    {
        CallbackTimer timer("pointer");
        if (window->pointer(x, y)) glutPostRedisplay();
    }
    keepPolling();
}

void handleReshape(int width, int height) {
    {
        CallbackTimer timer("reshape");
        keepOnScreen();
        glViewport(0, 0, width, height);
        window->resize(width, height);
    }
    keepPolling();
}

namespace {

void printHelp() {
    std::printf("%s\n\nShows a picture (ash1.bmp in the current folder unless one is named) as stored, and on request\n"
                "reduced to a grid of 64 colors, reddened, and in 64 colors chosen for it, each in a quarter of\n"
                "one window. Reads BMP, PNG, JPEG, WebP, GIF, TIFF, HEIC and AVIF.\n\n"
                "  --help     print this and exit\n  --version  print the version and exit\n\nKeys and mouse:\n",
                std::string(kUsage).c_str());
    for (const KeyHelp& help : kKeyHelp)
        std::printf("  %-10s %s\n", std::string(help.keys).c_str(), std::string(help.effect).c_str());
}

// The exit status once --help's or --version's text is out: 1 where standard output refused it
// (a full disk), which would otherwise pass for success.
int statusAfterStandardOutput() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "colorquant: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Folder order as ls gives it; numbers stay in the C locale's form.
    std::setlocale(LC_COLLATE, "");
    CommandLine commandLine = splitCommandLine(argc, argv);
    // Before "--" only: after it, "--help" is a file's name.
    for (const char* argument : commandLine.pictures) {
        const std::string_view word(argument);
        const bool beforeDoubleDash =
            std::find(commandLine.toolkitArguments.begin(), commandLine.toolkitArguments.end(), argument) !=
            commandLine.toolkitArguments.end();
        if (!beforeDoubleDash) continue;
        if (word == "--help") {
            printHelp();
            return statusAfterStandardOutput();
        }
        if (word == "--version") {
            // The library's version: the one release of the viewer, the library and the command line.
            std::printf("colorquant %s\n", versionText());
            return statusAfterStandardOutput();
        }
    }
    if (commandLine.pictures.size() > 1) {
        std::fprintf(stderr, "%s\n", std::string(kUsage).c_str());
        return 2;
    }
    if (commandLine.pictures.size() == 1) pictureFile = commandLine.pictures.front();
    startTiming();
    removeUnfinishedWritesOnInterrupt();
    // Pictures are made on one work thread and let go of on another; glibc's threshold for
    // mapping a block on its own grows with the blocks freed, and those below it then stay in the
    // arena of the thread that made them, free but held. Fixed at 4 MB, every picture of a large
    // file is mapped alone and given back when let go of; a box's pixels stay below it.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    int toolkitCount = static_cast<int>(commandLine.toolkitArguments.size());
    commandLine.toolkitArguments.push_back(nullptr);
    glutInit(&toolkitCount, commandLine.toolkitArguments.data());
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(800, 600);
    glutInitWindowPosition(100, 100);
    window = new Window(pictureFile);
    window->addView(makePaletteViews());
    glutCreateWindow(windowTitle);
    glutDisplayFunc(displayScene);
    glutKeyboardFunc(handleKey);
    glutSpecialFunc(handleSpecialKey);
    glutMouseFunc(handleMouse);
    glutMotionFunc(handleMotion);
    glutPassiveMotionFunc(handlePassiveMotion);
    glutReshapeFunc(handleReshape);
    // Closing the window ends the process as Escape does, whatever work runs.
    glutCloseFunc([] { quitNow(); });
    initScene();
    glutMainLoop();
    return 0;
}
