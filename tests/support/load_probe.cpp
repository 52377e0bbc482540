// load_probe [--address-limit MB] LOADER FILE: loads FILE with one loader (true, palette,
// dithered, adaptive) and prints one line of tab-separated fields: the result (0 or -1), the
// reason of a failure, the peak resident memory in kB (VmHWM), the seconds taken, width x height.
// Run as a child, so that the peak is the load's own.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "image/image.h"
#include "image/load_failure.h"

namespace {

long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    if (argc > 2 && std::strcmp(argv[1], "--address-limit") == 0) {
        const rlim_t bytes = static_cast<rlim_t>(std::strtoull(argv[2], nullptr, 10)) << 20;
        const rlimit limit{bytes, bytes};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
        arg = 3;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: load_probe [--address-limit MB] true|palette|dithered|adaptive FILE\n");
        return 2;
    }
    const std::string loader = argv[arg];
    const char* file = argv[arg + 1];
    colorquant::Image image;
    const auto start = std::chrono::steady_clock::now();
    int result = -1;
    if (loader == "true") result = image.loadTrueColor(file);
    else if (loader == "palette") result = image.loadPalette(file);
    else if (loader == "dithered") result = image.loadDithered(file, 64);
    else if (loader == "adaptive") result = image.loadAdaptive(file, 64);
    else return 2;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string reason = result == 0 ? "" : colorquant::describeLoadFailure(colorquant::lastLoadFailure());
    std::printf("%d\t%s\t%ld\t%.3f\t%dx%d\n", result, reason.c_str(), peakResidentKb(), seconds, image.width, image.height);
    return 0;
}
