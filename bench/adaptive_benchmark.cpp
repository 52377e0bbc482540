// loadAdaptive on photographs against the cheapest thing a loader can do with the same file:
// reading it into a warm buffer and copying its bytes once. Machines are shared and noisy, so
// every iteration times the copy first and then the loader, and "vs_copy" is the ratio of their
// total times in the same run.
//
//   adaptive_benchmark PHOTO.bmp... [benchmark options]
//       copy, loadTrueColor, loadAdaptive at 16, 64 and 256 colors and loadDithered at 64 on each
//       photograph, and ditheredOverAdaptive: loadAdaptive and loadDithered at 64 in turn, the
//       ratio of their times; diffusion64: diffuseErrors alone on the photograph and its palette
//   adaptive_benchmark --peak-memory LOADER PHOTO.bmp
//       one load (trueColor, or adaptive16, adaptive64, adaptive256, dithered64), then the peak of resident
//       memory it added, over the picture's own bytes; quantize16, quantize64 or quantize256:
//       the quantizer alone on the loaded picture, the picture itself counted in its peak
// bench/run-adaptive runs both on one core, on two and on all, in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/quantize/color_quantize.h"
#include "image/quantize/error_diffusion.h"

using namespace colorquant;

namespace {

using Clock = std::chrono::steady_clock;

// The file read into a buffer that stays allocated, then copied into a second one: what any
// loader must at least do, without the cost of fresh memory.
class WarmCopy {
public:
    explicit WarmCopy(const std::string& file) : file_(file) {
        bytes_.resize(static_cast<size_t>(std::filesystem::file_size(file)));
        copy_.resize(bytes_.size());
        run();
    }
    bool run() {
        std::FILE* stream = std::fopen(file_.c_str(), "rb");
        if (stream == nullptr) return false;
        const size_t read = std::fread(bytes_.data(), 1, bytes_.size(), stream);
        std::fclose(stream);
        std::memcpy(copy_.data(), bytes_.data(), read);
        benchmark::DoNotOptimize(copy_.data());
        benchmark::ClobberMemory();
        return read == bytes_.size();
    }

private:
    std::string file_;
    std::vector<char> bytes_;
    std::vector<char> copy_;
};

// A load by name: 0 on success, as the loaders return.
int load(Image& image, const std::string& loader, const std::string& file) {
    if (loader == "trueColor") return image.loadTrueColor(file.c_str());
    if (loader.rfind("adaptive", 0) == 0) return image.loadAdaptive(file.c_str(), std::stoi(loader.substr(8)));
    if (loader.rfind("dithered", 0) == 0) return image.loadDithered(file.c_str(), std::stoi(loader.substr(8)));
    return -1;
}

void copyOnly(benchmark::State& state, const std::string& file) {
    WarmCopy copy(file);
    for (auto _ : state) {
        if (!copy.run()) state.SkipWithError(("cannot read " + file).c_str());
    }
}

// The time reported is the loader's; copy_ms and vs_copy come from the copies timed beside it.
void againstCopy(benchmark::State& state, const std::string& loader, const std::string& file) {
    WarmCopy copy(file);
    Image image;
    std::chrono::duration<double> copyTime{0};
    std::chrono::duration<double> loadTime{0};
    for (auto _ : state) {
        const auto start = Clock::now();
        copy.run();
        const auto middle = Clock::now();
        if (load(image, loader, file) != 0) state.SkipWithError(("cannot load " + file).c_str());
        const auto end = Clock::now();
        copyTime += middle - start;
        loadTime += end - middle;
        state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["copy_ms"] = 1000 * copyTime.count() / iterations;
    state.counters["vs_copy"] = loadTime.count() / copyTime.count();
    state.counters["Mpixels"] = static_cast<double>(image.width) * image.height / 1e6;
}

// loadAdaptive and loadDithered at 64 colors in turn on each iteration: the time reported is
// loadDithered's, and dithered_vs_adaptive the ratio of their total times in the same run.
void ditheredOverAdaptive(benchmark::State& state, const std::string& file) {
    Image image;
    std::chrono::duration<double> adaptiveTime{0};
    std::chrono::duration<double> ditheredTime{0};
    for (auto _ : state) {
        const auto start = Clock::now();
        if (image.loadAdaptive(file.c_str(), 64) != 0) state.SkipWithError(("cannot load " + file).c_str());
        const auto middle = Clock::now();
        if (image.loadDithered(file.c_str(), 64) != 0) state.SkipWithError(("cannot load " + file).c_str());
        const auto end = Clock::now();
        adaptiveTime += middle - start;
        ditheredTime += end - middle;
        state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
    }
    state.counters["adaptive_ms"] = 1000 * adaptiveTime.count() / static_cast<double>(state.iterations());
    state.counters["dithered_vs_adaptive"] = ditheredTime.count() / adaptiveTime.count();
}

// diffuseErrors alone at 64 colors, the picture read and its palette chosen once: the time
// reported is the pass's, into a picture already allocated; ns_per_pixel its time per pixel,
// and vs_copy its time over a copy of the same pixels timed beside it.
void diffusionAlone(benchmark::State& state, const std::string& file) {
    Image image;
    if (image.loadTrueColor(file.c_str()) != 0) {
        state.SkipWithError(("cannot load " + file).c_str());
        return;
    }
    std::vector<Pixel> palette;
    if (choosePalette(image.pixels, 64, palette).failed()) {
        state.SkipWithError(("no palette for " + file).c_str());
        return;
    }
    std::vector<Pixel> copy(image.pixels.size());
    std::vector<Pixel> drawn(image.pixels.size());
    std::chrono::duration<double> copyTime{0};
    std::chrono::duration<double> passTime{0};
    for (auto _ : state) {
        const auto start = Clock::now();
        std::memcpy(copy.data(), image.pixels.data(), image.pixels.size() * sizeof(Pixel));
        benchmark::ClobberMemory();
        const auto middle = Clock::now();
        if (diffuseErrors(image.pixels, image.width, image.height, palette, drawn).failed()) {
            state.SkipWithError("out of memory");
            return;
        }
        benchmark::DoNotOptimize(drawn.data());
        const auto end = Clock::now();
        copyTime += middle - start;
        passTime += end - middle;
        state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ns_per_pixel"] = 1e9 * passTime.count() / iterations / static_cast<double>(image.pixels.size());
    state.counters["vs_copy"] = passTime.count() / copyTime.count();
}

// A /proc/self/status field in bytes.
long long statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::stoll(line.substr(length + 1)) * 1024;
    }
    return -1;
}

int peakMemory(const std::string& loader, const std::string& file) {
    // quantizeN: the quantizer alone, on a picture already loaded (and counted as resident).
    const bool quantizerAlone = loader.rfind("quantize", 0) == 0;
    Image image;
    if (quantizerAlone && image.loadTrueColor(file.c_str()) != 0) return 1;
    // Writing 5 resets the peak of resident memory to what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long before = statusBytes("VmRSS:") - (quantizerAlone ? static_cast<long long>(image.pixels.size() * sizeof(Pixel)) : 0);
    const bool loaded = quantizerAlone ? !quantizeColors(image.pixels, std::stoi(loader.substr(8))).failed()
                                       : load(image, loader, file) == 0;
    if (!loaded) {
        std::fprintf(stderr, "cannot load %s with %s\n", file.c_str(), loader.c_str());
        return 1;
    }
    const long long peak = statusBytes("VmHWM:") - before;
    const double pictureBytes = static_cast<double>(image.pixels.size() * sizeof(Pixel));
    std::printf("%s %s peak %.1f MB picture %.1f MB ratio %.2f\n", loader.c_str(),
                std::filesystem::path(file).stem().c_str(), static_cast<double>(peak) / 1e6, pictureBytes / 1e6,
                static_cast<double>(peak) / pictureBytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--peak-memory") == 0) return peakMemory(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: adaptive_benchmark PHOTO.bmp... [benchmark options] (see bench/run-adaptive)\n"
                             "       adaptive_benchmark --peak-memory LOADER PHOTO.bmp\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string file = argv[i];
        const std::string name = std::filesystem::path(file).stem().string();
        benchmark::RegisterBenchmark(("copy/" + name).c_str(), copyOnly, file)->Unit(benchmark::kMillisecond)->UseRealTime();
        for (const char* loader : {"trueColor", "adaptive16", "adaptive64", "adaptive256", "dithered64"}) {
            benchmark::RegisterBenchmark((std::string(loader) + "/" + name).c_str(), againstCopy, std::string(loader), file)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
        }
        benchmark::RegisterBenchmark(("ditheredOverAdaptive/" + name).c_str(), ditheredOverAdaptive, file)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark(("diffusion64/" + name).c_str(), diffusionAlone, file)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
