// load_probe [--one-core] [--address-limit MB] LOADER FILE: loads FILE with one loader (true,
// palette, dithered, adaptive) and prints one line of tab-separated fields: the result (0 or -1),
// the reason of a failure, the peak resident memory in kB (VmHWM), the seconds taken, width x
// height. Run as a child, so that the peak is the load's own. On one core the threads' own
// buffers (a few MB each) count once, so that a small picture's peak shows what grows with it.
#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "image/failure.h"
#include "image/image.h"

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
    if (argc > 1 && std::strcmp(argv[1], "--one-core") == 0) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 2;
        size_t first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) return 2;
        arg = 2;
    }
    if (argc > arg + 1 && std::strcmp(argv[arg], "--address-limit") == 0) {
        const rlim_t bytes = static_cast<rlim_t>(std::strtoull(argv[arg + 1], nullptr, 10)) << 20;
        const rlimit limit{bytes, bytes};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
        arg += 2;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: load_probe [--one-core] [--address-limit MB] true|palette|dithered|adaptive FILE\n");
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
    const std::string reason = result == 0 ? "" : colorquant::describeFailure(colorquant::lastLoadFailure());
    std::printf("%d\t%s\t%ld\t%.3f\t%dx%d\n", result, reason.c_str(), peakResidentKb(), seconds, image.width, image.height);
    return 0;
}
