// libFuzzer target: arbitrary bytes through the decoder and through every loader, checking that
// each load either fails and leaves the picture alone or succeeds with a consistent picture.
// The adaptive loader runs on small pictures only, so that every run stays quick; its color
// count comes from the input's last byte.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "image/bmp/bmp_decode.h"
#include "image/formats/picture_formats.h"
#include "image/image.h"
#include "image/load_limits.h"
#include "image/quantize/color_quantize.h"
#include "support/load_outcome.h"

using namespace colorquant;

namespace {

std::string gInputPath;

// Pixels a fuzzed picture may have, in every format: 12 MB as Pixels, quick to decode. The
// loaders run under the same limit.
constexpr uint64_t kFuzzMaxPixels = uint64_t{1} << 22;

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
}

// Choosing a palette takes this instrumented build a time that grows with the pixels times the
// colors asked for (4096 pixels of noise in 16 colors: about half a second), so the adaptive
// loader runs only where their product is at most 2^16, which keeps the pictures to at most
// 2^16 pixels too. A refused color count costs nothing and is always tried.
constexpr size_t kMaxAdaptiveWork = size_t{1} << 16;

bool adaptiveWorthRunning(size_t pixelCount, int colorCount) {
    if (colorCount < kMinPaletteColors || colorCount > kMaxPaletteColors) return true;
    return pixelCount <= kMaxAdaptiveWork / static_cast<size_t>(colorCount);
}

// 0 and 255 give 0 and 257, just outside the accepted range, so that the refusal is reached;
// the rest give 1 to 128 and 131 to 256, both ends of the range among them.
int colorCountOf(uint8_t byte) {
    if (byte == 0) return kMinPaletteColors - 1;
    if (byte == 255) return kMaxPaletteColors + 1;
    return byte <= 128 ? byte : byte + 2;
}

size_t distinctColors(const std::vector<Pixel>& pixels) {
    std::vector<uint32_t> keys;
    keys.reserve(pixels.size());
    for (const Pixel p : pixels) keys.push_back(uint32_t{p.red} << 16 | uint32_t{p.green} << 8 | p.blue);
    std::sort(keys.begin(), keys.end());
    return static_cast<size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

// The load's result and what it left in the image, as every loader promises them; true when
// the load succeeded.
bool checkOutcome(int result, const Image& image, const DecodedPicture& decoded, bool decodedOk) {
    check(result == 0 || result == -1, "a loader returned neither 0 nor -1");
    if (result == -1) {
        check(isMarkerPicture(image), "a failed load changed the picture");
        return false;
    }
    check(decodedOk, "a loader accepted a file the decoder refused");
    check(isWholePicture(image), "a loaded picture has the wrong number of pixels");
    check(image.width == decoded.width && image.height == decoded.height, "loader and decoder disagree on the size");
    return true;
}

using Loader = int (Image::*)(const char*);

void loadChecked(Loader loader, const DecodedPicture& decoded, bool decodedOk) {
    Image image = markerPicture();
    checkOutcome((image.*loader)(gInputPath.c_str()), image, decoded, decodedOk);
}

void loadAdaptiveChecked(int colorCount, const DecodedPicture& decoded) {
    Image image = markerPicture();
    const bool loaded = checkOutcome(image.loadAdaptive(gInputPath.c_str(), colorCount), image, decoded, true);
    const bool countAccepted = colorCount >= kMinPaletteColors && colorCount <= kMaxPaletteColors;
    check(loaded == countAccepted, "the adaptive loader's answer does not follow the color count");
    if (!loaded) return;
    const size_t colorsUsed = distinctColors(image.pixels);
    check(colorsUsed <= static_cast<size_t>(colorCount), "the adaptive loader used more colors than asked");
    if (distinctColors(decoded.pixels) <= static_cast<size_t>(colorCount)) {
        check(image.pixels == decoded.pixels, "the adaptive loader changed a picture that had few enough colors");
    }
}

// The quantizer spreads its work over every processor the process may use. Instrumented for
// fuzzing, its threads run far slower side by side than one alone (a 64 x 64 picture of noise in
// 64 colors: 91 s on 15 processors, 3 s on one), so the fuzzer keeps to the one it started on.
void keepToOneProcessor() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<size_t>(cpu), &one);
    sched_setaffinity(0, sizeof one, &one);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keepToOneProcessor();
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = ".";
    gInputPath = (folder / ("colorquant-fuzz-" + std::to_string(::getpid()) + ".bmp")).string();
    std::atexit([] { std::remove(gInputPath.c_str()); });
    setLoadPixelLimit(kFuzzMaxPixels);
    // The input file is written here and by nothing else: its fresh times need no second read.
    setLoadSettleTime(std::chrono::nanoseconds::zero());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DecodedPicture decoded;
    const std::span<const uint8_t> bytes(data, size);
    const PictureFormat format = sniffPictureFormat(bytes);
    bool decodedOk = false;
    if (format == PictureFormat::none) {
        decodedOk = decodeBmp(ByteSpan(data, size), decoded, PixelRule::copy, kFuzzMaxPixels) == BmpStatus::ok;
    } else {
        // A small input may still claim a picture of the full pixel limit, whose memory alone is
        // past the fuzzer's limit; such inputs stop at the decoder.
        LoadFailure failure;
        decodedOk = decodePictureFormat(format, bytes, DecodeLimits{.maxPixels = kFuzzMaxPixels}, decoded, failure);
        if (!decodedOk && failure.error == LoadError::tooManyPixels) return 0;
    }
    if (decodedOk) {
        check(decoded.width > 0 && decoded.height > 0 &&
                  decoded.pixels.size() == static_cast<size_t>(decoded.width) * static_cast<size_t>(decoded.height),
              "a decoded picture has the wrong number of pixels");
    }

    {
        std::ofstream file(gInputPath, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        check(static_cast<bool>(file), "cannot write the input file");
    }
    for (Loader loader : {&Image::loadTrueColor, &Image::loadReduced, &Image::loadReddened}) {
        loadChecked(loader, decoded, decodedOk);
    }
    loadChecked(&Image::loadPalette, decoded, decodedOk && decoded.paletted);
    if (decodedOk) {
        const int colorCount = colorCountOf(data[size - 1]);
        if (adaptiveWorthRunning(decoded.pixels.size(), colorCount)) loadAdaptiveChecked(colorCount, decoded);
    }
    return 0;
}
