// Speed and peak memory of the loaders on large pictures, against the cheapest thing a load could
// do: read the file into a warm buffer and copy its bytes once more.
//
//   loaders_bench [picture.bmp...] [benchmark options]
//       Times every loader on each picture (painted ones of 24 and 32 bits when none is given).
//       Each iteration times the copy and then the load, so both see the same machine; vs_copy
//       is the copy's time over the load's (2.0: the load takes half as long as the copy).
//       With them, "floor" on each picture: what any loader that reads with pread must do at
//       least, the file read in 256 kB pieces into one reused buffer and a new array of the
//       picture's size faulted in page by page; its vs_copy is the most a load could reach.
//   loaders_bench --no-huge-pages ...
//       The same with transparent huge pages turned off for this process, so that every new
//       picture is faulted in 4 kB pages.
//   loaders_bench --peak-memory [picture.bmp...]
//       Loads each picture once per loader, each load in a process of its own, and prints the
//       growth of the resident memory's peak over the picture's own bytes.
//
// Only the loaders' public interface is used, so this file also measures older versions of them.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image/bmp/bmp_encode.h"
#include "image/image.h"
#include "support/bmp_bytes.h"

using namespace colorquant;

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

std::vector<uint8_t> encodeBgrx32(const Image& image) {
    BmpFields f;
    f.width = image.width;
    f.height = image.height;
    f.bitsPerPixel = 32;
    std::vector<uint8_t> rows;
    rows.reserve(image.pixels.size() * 4);
    for (const Pixel& p : image.pixels) rows.insert(rows.end(), {p.blue, p.green, p.red, 0});
    return makeBmp(f, rows);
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

struct Picture {
    std::string label;
    std::string path;
    bool paletted = false;
};

// The painted pictures, written once per run into a folder removed at exit.
std::vector<Picture> paintedPictures(const TempFolder& folder) {
    const Image painted = paintTrueColor(4000, 3000);
    std::vector<Picture> pictures;
    pictures.push_back({"rgb24/4000x3000", folder.file("rgb24.bmp").string()});
    writeBmp24(pictures.back().path.c_str(), painted);
    pictures.push_back({"rgb32/4000x3000", folder.file("rgb32.bmp").string()});
    writeFileBytes(pictures.back().path, encodeBgrx32(painted));
    pictures.push_back({"pal8/4000x3000", folder.file("pal8.bmp").string(), true});
    writeFileBytes(pictures.back().path, paintPaletted(4000, 3000));
    return pictures;
}

using Loader = int (Image::*)(const char*);

struct NamedLoader {
    const char* name;
    Loader load;
};

const NamedLoader kTrueColorLoaders[] = {
    {"loadTrueColor", &Image::loadTrueColor},
    {"loadReduced", &Image::loadReduced},
    {"loadReddened", &Image::loadReddened},
};
const NamedLoader kPaletteLoader = {"loadPalette", &Image::loadPalette};

// The baseline: the file read whole into a buffer whose pages are already there, then copied into
// a second such buffer, as any load must at least read and store every byte once.
class WarmCopy {
public:
    explicit WarmCopy(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY)),
          size_(static_cast<size_t>(std::filesystem::file_size(path))),
          read_(size_, 1),
          copy_(size_, 2) {}
    ~WarmCopy() { ::close(fd_); }
    WarmCopy(const WarmCopy&) = delete;
    WarmCopy& operator=(const WarmCopy&) = delete;

    bool run() {
        for (size_t done = 0; done < size_;) {
            const ssize_t got = ::pread(fd_, read_.data() + done, size_ - done, static_cast<off_t>(done));
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        std::memcpy(copy_.data(), read_.data(), size_);
        benchmark::DoNotOptimize(copy_.data());
        benchmark::ClobberMemory();
        return true;
    }
    size_t size() const { return size_; }

private:
    int fd_;
    size_t size_;
    std::vector<uint8_t> read_;
    std::vector<uint8_t> copy_;
};

// Times `step` against the copy, both in each iteration; `step` returns false on failure.
template <typename Step>
void runAgainstCopy(benchmark::State& state, const std::string& path, Step step) {
    WarmCopy copy(path);
    double stepSeconds = 0;
    double copySeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto copyStart = Clock::now();
        if (!copy.run()) {
            state.SkipWithError("cannot read the file");
            break;
        }
        const auto stepStart = Clock::now();
        const auto stepEnd = step();
        if (!stepEnd) {
            state.SkipWithError("load failed");
            break;
        }
        const double seconds = std::chrono::duration<double>(*stepEnd - stepStart).count();
        copySeconds += std::chrono::duration<double>(stepStart - copyStart).count();
        stepSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(copy.size()));
    state.counters["copy_ms"] = 1e3 * copySeconds / static_cast<double>(state.iterations());
    state.counters["vs_copy"] = copySeconds / stepSeconds;
}

using TimePoint = std::chrono::steady_clock::time_point;

void runLoad(benchmark::State& state, Loader loader, const std::string& path) {
    runAgainstCopy(state, path, [&]() -> std::optional<TimePoint> {
        Image image;
        if ((image.*loader)(path.c_str()) != 0) return std::nullopt;
        benchmark::DoNotOptimize(image.pixels.data());
        // The picture is freed outside the timed part: a viewer keeps it.
        return std::chrono::steady_clock::now();
    });
}

// The part of a load no pread-based reader can skip: the kernel copies every byte of the file
// out of its cache, and it clears every page of the new picture before handing it over.
void runFloor(benchmark::State& state, const std::string& path, size_t pictureBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    const size_t fileBytes = static_cast<size_t>(std::filesystem::file_size(path));
    std::vector<uint8_t> piece(256 * 1024);
    runAgainstCopy(state, path, [&]() -> std::optional<TimePoint> {
        for (size_t done = 0; done < fileBytes;) {
            const ssize_t got = ::pread(fd, piece.data(), std::min(piece.size(), fileBytes - done), static_cast<off_t>(done));
            if (got <= 0) return std::nullopt;
            done += static_cast<size_t>(got);
        }
        void* picture = ::mmap(nullptr, pictureBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (picture == MAP_FAILED) return std::nullopt;
        ::madvise(picture, pictureBytes, MADV_HUGEPAGE);
        for (size_t offset = 0; offset < pictureBytes; offset += 4096) static_cast<volatile uint8_t*>(picture)[offset] = 1;
        const TimePoint end = std::chrono::steady_clock::now();
        ::munmap(picture, pictureBytes);
        return end;
    });
    ::close(fd);
}

std::vector<const NamedLoader*> loadersFor(const Picture& picture) {
    std::vector<const NamedLoader*> loaders;
    for (const NamedLoader& loader : kTrueColorLoaders) loaders.push_back(&loader);
    if (picture.paletted) loaders.push_back(&kPaletteLoader);
    return loaders;
}

void registerAll(const std::vector<Picture>& pictures) {
    for (const Picture& picture : pictures) {
        Image sized;
        if (sized.loadTrueColor(picture.path.c_str()) == 0) {
            const size_t bytes = sized.pixels.size() * sizeof(Pixel);
            benchmark::RegisterBenchmark(("floor/" + picture.label).c_str(), [path = picture.path, bytes](benchmark::State& state) {
                runFloor(state, path, bytes);
            })->UseManualTime()->Unit(benchmark::kMillisecond);
        }
        for (const NamedLoader* loader : loadersFor(picture)) {
            const std::string label = std::string(loader->name) + "/" + picture.label;
            benchmark::RegisterBenchmark(label.c_str(), [load = loader->load, path = picture.path](benchmark::State& state) {
                runLoad(state, load, path);
            })->UseManualTime()->Unit(benchmark::kMillisecond);
        }
    }
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

// The peak growth of resident memory during one load, in a child process, over the bytes of
// the picture it loads; negative if it could not be measured.
double peakOverPicture(Loader loader, const std::string& path) {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        const long before = statusKb("VmRSS");
        // "5" resets the peak (VmHWM) to the present resident size.
        std::ofstream("/proc/self/clear_refs") << "5";
        Image image;
        double ratio = -1;
        if ((image.*loader)(path.c_str()) == 0 && before >= 0) {
            const double pictureBytes = static_cast<double>(image.pixels.size() * sizeof(Pixel));
            ratio = static_cast<double>(statusKb("VmHWM") - before) * 1024.0 / pictureBytes;
        }
        const bool written = ::write(ends[1], &ratio, sizeof ratio) == static_cast<ssize_t>(sizeof ratio);
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    double ratio = -1;
    if (child < 0 || ::read(ends[0], &ratio, sizeof ratio) != static_cast<ssize_t>(sizeof ratio)) ratio = -1;
    ::close(ends[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return ratio;
}

int printPeakMemory(const std::vector<Picture>& pictures) {
    std::printf("%-15s %-40s %s\n", "loader", "picture", "peak memory / picture bytes");
    for (const Picture& picture : pictures) {
        for (const NamedLoader* loader : loadersFor(picture)) {
            std::printf("%-15s %-40s %.2f\n", loader->name, picture.label.c_str(), peakOverPicture(loader->load, picture.path));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bool peakMemory = false;
    std::vector<Picture> pictures;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--peak-memory") {
            peakMemory = true;
        } else if (argument == "--no-huge-pages") {
            if (::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) std::perror("PR_SET_THP_DISABLE");
        } else if (argument.rfind("--", 0) != 0) {
            pictures.push_back({"photo/" + std::filesystem::path(argument).stem().string(), argument});
        }
    }
    TempFolder folder;
    if (pictures.empty()) pictures = paintedPictures(folder);
    if (peakMemory) return printPeakMemory(pictures);
    registerAll(pictures);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
