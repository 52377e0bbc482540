// libFuzzer target: arbitrary bytes through the decoder and through every loader, checking that
// each load either fails and leaves the picture alone or succeeds with a consistent picture.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "image/bmp/bmp_decode.h"
#include "image/image.h"
#include "image/load_limits.h"

namespace {

std::string gInputPath;

// Pictures of up to a megapixel cover every path of the decoder and keep each run short.
constexpr uint64_t kFuzzPixelLimit = uint64_t{1} << 20;

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
}

bool consistent(const Image& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

using Loader = int (Image::*)(const char*);

void loadChecked(Loader loader, const DecodedPicture* decoded, bool decodedOk) {
    Image image;
    image.width = 1;
    image.height = 1;
    image.pixels.assign(1, Pixel(1, 2, 3));
    const int result = (image.*loader)(gInputPath.c_str());
    check(result == 0 || result == -1, "a loader returned neither 0 nor -1");
    if (result == -1) {
        check(image.width == 1 && image.height == 1 && image.pixels.size() == 1, "a failed load changed the picture");
        return;
    }
    check(decodedOk, "a loader accepted a file the decoder refused");
    check(consistent(image), "a loaded picture has the wrong number of pixels");
    check(image.width == decoded->width && image.height == decoded->height, "loader and decoder disagree on the size");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = ".";
    gInputPath = (folder / ("colorquant-fuzz-" + std::to_string(::getpid()) + ".bmp")).string();
    std::atexit([] { std::remove(gInputPath.c_str()); });
    setLoadPixelLimit(kFuzzPixelLimit);
    // The input file is written here and by nothing else: its fresh times need no second read.
    setLoadSettleTime(std::chrono::nanoseconds::zero());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DecodedPicture decoded;
    const bool decodedOk = decodeBmp(ByteSpan(data, size), decoded, {}, kFuzzPixelLimit) == BmpStatus::ok;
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
        loadChecked(loader, &decoded, decodedOk);
    }
    loadChecked(&Image::loadPalette, &decoded, decodedOk && decoded.paletted);
    return 0;
}
