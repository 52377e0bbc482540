// The viewer's peak memory (VmHWM) with its views turned on one after another, over the picture's
// RGB bytes (3 x width x height): the real program in a virtual X server, real key presses and
// the pointer on a swatch, each stage waited for until the viewer says its work is done.
//   window_memory VIEWER PICTURE...
// Each picture is shown by a viewer of its own; first a 1 x 1 picture, whose peak is the
// program's own (GLUT, Mesa, the threads), given beside each ratio as "own"; "held" is what
// stays resident once the stage's work is done (VmRSS), the rest of the peak the work's own.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "image/bmp/bmp_encode.h"
#include "image/image.h"
#include "viewer_layout.h"
#include "x_window.h"
#include "xvfb_server.h"

using namespace colorquant;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

uint64_t statusBytes(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::string(field).size())) * 1024;
    return 0;
}

size_t workDoneLines(const fs::path& timing) {
    std::ifstream in(timing);
    std::string line;
    size_t count = 0;
    while (std::getline(in, line)) if (line.rfind("work-done", 0) == 0) ++count;
    return count;
}

// Until the viewer has said "work-done" more often than before and then nothing more for a
// moment (a view may start work as it draws what the last work made).
bool waitForWork(const fs::path& timing, size_t before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    size_t seen = before;
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(50));
        const size_t now = workDoneLines(timing);
        if (now != seen) {
            seen = now;
            quietSince = std::chrono::steady_clock::now();
        }
        if (seen > before && std::chrono::steady_clock::now() - quietSince > milliseconds(700)) return true;
    }
    return false;
}

struct Stage {
    const char* keys;
    const char* what;
    bool pointAtSwatch = false;
};

// As a class would turn them on: the four quarters, diffusion, the palettes with the pointer on
// a swatch of the lower-right one, the heat maps, the curve, the cube, then a budget step.
const Stage kStages[] = {
    {"", "plain picture"},
    {"dra", "+ d r a (four quarters)"},
    {"f", "+ f (diffused)"},
    {"p", "+ p, pointer on a swatch", true},
    {"e", "+ e (heat maps)"},
    {"g", "+ g (curve)"},
    {"v", "+ v (cube)"},
    {"--+", "+ - - + (budget 32)"},
};

struct Run {
    std::vector<uint64_t> peaks;  // after each stage
    std::vector<uint64_t> held;   // resident then
    uint64_t files = 0;           // of it, the libraries' pages and shared memory, at the end
    bool ok = false;
};

Run runViewer(const std::string& viewer, const fs::path& picture, const std::string& display, const fs::path& work,
              bool allStages) {
    Run run;
    fs::create_directories(work);
    const fs::path timing = work / "timing.txt";
    fs::remove(timing);
    ChildProcess process;
    std::string error;
    ChildOptions options;
    options.arguments = {viewer, fs::absolute(picture).string()};
    options.workingDirectory = work.string();
    options.environment = {"DISPLAY=" + display, "COLORQUANT_TIMING=" + timing.string()};
    options.stdoutFile = (work / "viewer.stdout").string();
    options.stderrFile = (work / "viewer.stderr").string();
    if (!process.start(options, error)) {
        std::fprintf(stderr, "window_memory: cannot start the viewer: %s\n", error.c_str());
        return run;
    }
    XConnection x;
    if (!x.open(display)) return run;
    const Window window = waitForWindow(x.display(), std::string(kWindowTitle), milliseconds(20000));
    if (window == 0 || !focusWindow(x.display(), window)) return run;
    for (const Stage& stage : kStages) {
        const size_t before = workDoneLines(timing);
        if (stage.keys[0] != '\0' && !pressKeys(x.display(), stage.keys)) return run;
        // The darkest swatch of the lower-right strip, along the bottom of its box.
        if (stage.pointAtSwatch && !movePointer(x.display(), window, kAdaptiveCorner.x + 2, kAdaptiveCorner.y + 3))
            return run;
        if (!waitForWork(timing, stage.keys[0] == '\0' ? 0 : before)) {
            std::fprintf(stderr, "window_memory: the viewer's work after \"%s\" did not end\n", stage.keys);
            return run;
        }
        // The swatches are there once the strip is made: the pointer moves onto one again, and
        // the pictures lit for it are made.
        if (stage.pointAtSwatch) {
            const size_t lit = workDoneLines(timing);
            if (!movePointer(x.display(), window, kAdaptiveCorner.x + 3, kAdaptiveCorner.y + 4) || !waitForWork(timing, lit)) {
                std::fprintf(stderr, "window_memory: no swatch lit\n");
                return run;
            }
        }
        run.peaks.push_back(statusBytes(process.pid(), "VmHWM:"));
        run.held.push_back(statusBytes(process.pid(), "VmRSS:"));
        run.files = statusBytes(process.pid(), "RssFile:") + statusBytes(process.pid(), "RssShmem:");
        if (!allStages) break;
    }
    x.close();
    process.stop();
    run.ok = true;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_memory VIEWER PICTURE...\n");
        return 2;
    }
    const std::string viewer = fs::absolute(argv[1]).string();
    const fs::path work = fs::temp_directory_path() / ("window_memory." + std::to_string(getpid()));
    XvfbServer server;
    std::string error;
    if (!server.start((work / "xvfb.log").string(), error)) {
        fs::create_directories(work);
        if (!server.start((work / "xvfb.log").string(), error)) {
            std::fprintf(stderr, "window_memory: no X server: %s\n", error.c_str());
            return 1;
        }
    }
    Image tiny;
    tiny.width = tiny.height = 1;
    tiny.pixels = {Pixel(10, 20, 30)};
    fs::create_directories(work);
    const fs::path tinyFile = work / "tiny.bmp";
    writeBmp24(tinyFile.c_str(), tiny);
    const Run own = runViewer(viewer, tinyFile, server.display(), work / "tiny", false);
    if (!own.ok) return 1;
    const double ownBytes = static_cast<double>(own.peaks.front());
    std::printf("the program's own peak (a 1 x 1 picture): %.1f MB, of which %.1f MB the libraries' pages and shared memory\n\n",
                ownBytes / 1e6, static_cast<double>(own.files) / 1e6);
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        Image picture;
        // Only the size: the viewer reads the file itself.
        int32_t width = 0, height = 0;
        if (picture.loadTrueColor(argv[i]) == 0) {
            width = picture.width;
            height = picture.height;
        }
        picture = Image{};
        const double rgb = 3.0 * width * height;
        const Run run = runViewer(viewer, argv[i], server.display(), work / std::to_string(i), true);
        std::printf("%s, %d x %d (RGB %.1f MB)\n", fs::path(argv[i]).filename().c_str(), width, height, rgb / 1e6);
        std::printf("  %-28s %9s %8s %14s %9s\n", "stage", "peak MB", "x RGB", "x RGB w/o own", "held MB");
        for (size_t s = 0; s < run.peaks.size(); ++s) {
            const auto peak = static_cast<double>(run.peaks[s]);
            std::printf("  %-28s %9.1f %8.2f %14.2f %9.1f\n", kStages[s].what, peak / 1e6, peak / rgb, (peak - ownBytes) / rgb,
                        static_cast<double>(run.held[s]) / 1e6);
        }
        if (!run.ok) status = 1;
    }
    server.stop();
    fs::remove_all(work);
    return status;
}
