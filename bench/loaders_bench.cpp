// Throughput of the loaders on large pictures, in MB/s of file bytes, and the ratio to copying
// the same number of bytes with memcpy. Each iteration times one memcpy and then one load, so
// both see the same machine load, and the ratio stays meaningful on a busy machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image/bmp/bmp_encode.h"
#include "image/file_bytes.h"
#include "image/image.h"
#include "support/bmp_bytes.h"

namespace {

// A smooth picture with some texture: neither constant (which would flatter caches) nor a
// photograph.
Image paintTrueColor(int32_t width, int32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            image.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                Pixel(static_cast<uint8_t>((x * y) >> 4), static_cast<uint8_t>(y * 255 / height),
                      static_cast<uint8_t>(x * 255 / width));
        }
    }
    return image;
}

std::vector<uint8_t> paintPaletted(int32_t width, int32_t height) {
    std::vector<BgrEntry> entries;
    for (unsigned i = 0; i < 256; ++i) {
        entries.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)});
    }
    BmpFields f;
    f.width = width;
    f.height = height;
    f.bitsPerPixel = 8;
    f.afterHeader = paletteBytes(entries);
    const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
    std::vector<uint8_t> rows(stride * static_cast<size_t>(height));
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) rows[y * stride + x] = static_cast<uint8_t>((x + y * 3) ^ (x >> 3));
    }
    return makeBmp(f, rows);
}

// The pictures are written once per run, into a folder removed at exit.
class BenchFiles {
public:
    const std::string& trueColor(int32_t width, int32_t height) {
        const std::string key = "rgb24-" + std::to_string(width) + "x" + std::to_string(height);
        if (!paths_.count(key)) {
            const std::filesystem::path path = folder_.file((key + ".bmp").c_str());
            writeBmp24(path.string().c_str(), paintTrueColor(width, height));
            paths_[key] = path.string();
        }
        return paths_[key];
    }
    const std::string& paletted(int32_t width, int32_t height) {
        const std::string key = "pal8-" + std::to_string(width) + "x" + std::to_string(height);
        if (!paths_.count(key)) {
            const std::filesystem::path path = folder_.file((key + ".bmp").c_str());
            writeFileBytes(path, paintPaletted(width, height));
            paths_[key] = path.string();
        }
        return paths_[key];
    }

private:
    TempFolder folder_;
    std::map<std::string, std::string> paths_;
};

BenchFiles& files() {
    static BenchFiles instance;
    return instance;
}

using Loader = int (Image::*)(const char*);

// Times load(path) against a memcpy of the file's size. load returns false on failure.
template <typename Load>
void runTimed(benchmark::State& state, const std::string& path, Load load) {
    const size_t fileBytes = static_cast<size_t>(std::filesystem::file_size(path));
    std::vector<uint8_t> source(fileBytes, 1);
    std::vector<uint8_t> target(fileBytes, 2);
    double loadSeconds = 0;
    double copySeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto copyStart = Clock::now();
        std::memcpy(target.data(), source.data(), fileBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        const auto loadStart = Clock::now();
        if (!load(path.c_str())) {
            state.SkipWithError("load failed");
            break;
        }
        const auto loadEnd = Clock::now();
        const double seconds = std::chrono::duration<double>(loadEnd - loadStart).count();
        copySeconds += std::chrono::duration<double>(loadStart - copyStart).count();
        loadSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fileBytes));
    const double megabytes = static_cast<double>(fileBytes) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["memcpy_MB/s"] = megabytes / copySeconds;
    state.counters["vs_memcpy"] = copySeconds / loadSeconds;  // 1.0: as fast as memcpy
}

void runLoad(benchmark::State& state, Loader loader, const std::string& path) {
    runTimed(state, path, [loader](const char* fileName) {
        Image image;
        const bool loaded = (image.*loader)(fileName) == 0;
        benchmark::DoNotOptimize(image.pixels.data());
        return loaded;
    });
}

struct Size {
    int32_t width;
    int32_t height;
};

constexpr Size kTrueColorSizes[] = {{1024, 768}, {4000, 3000}, {4001, 3000}};

void registerAll() {
    const std::pair<const char*, Loader> trueColorLoaders[] = {
        {"loadTrueColor", &Image::loadTrueColor},
        {"loadReduced", &Image::loadReduced},
        {"loadReddened", &Image::loadReddened},
    };
    for (const auto& [name, loader] : trueColorLoaders) {
        for (const Size& size : kTrueColorSizes) {
            const std::string label = std::string(name) + "/rgb24/" + std::to_string(size.width) + "x" + std::to_string(size.height);
            benchmark::RegisterBenchmark(label.c_str(), [loader = loader, size](benchmark::State& state) {
                runLoad(state, loader, files().trueColor(size.width, size.height));
            })->UseManualTime()->Unit(benchmark::kMillisecond);
        }
    }
    // Reading the file alone, the first step of every load: the ceiling for the loaders.
    benchmark::RegisterBenchmark("readFileBytes/rgb24/4000x3000", [](benchmark::State& state) {
        runTimed(state, files().trueColor(4000, 3000), [](const char* fileName) {
            FileBytes bytes;
            const bool read = readFileBytes(fileName, bytes);
            benchmark::DoNotOptimize(bytes.data.get());
            return read;
        });
    })->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("loadPalette/pal8/4000x3000", [](benchmark::State& state) {
        runLoad(state, &Image::loadPalette, files().paletted(4000, 3000));
    })->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
