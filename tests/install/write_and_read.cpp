// A program of someone else's that reads and writes files through colorquant::files: an RGBA
// picture quantized, written as an indexed PNG into the folder given, read back as it was
// drawn. Exit status 0 when all is as it should be.
#include <colorquant/colorquant.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool fails(colorquant::Error error, const char* step, const std::string& why) {
    if (error == colorquant::Error::none) return false;
    std::fprintf(stderr, "%s: %s (%s)\n", step, colorquant::errorText(error), why.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string path = std::string(argv[1]) + "/written.png";
    constexpr int32_t width = 40;
    constexpr int32_t height = 30;
    std::vector<uint8_t> rgba;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            rgba.push_back(static_cast<uint8_t>(x * 6));
            rgba.push_back(static_cast<uint8_t>(y * 8));
            rgba.push_back(200);
            rgba.push_back(x < 10 ? 0 : 255);
        }
    }
    colorquant::Options options;
    colorquant::Result result;
    std::string why;
    if (fails(options.setColors(32), "setColors", why) ||
        fails(colorquant::quantize(colorquant::ImageRows::rgba(rgba.data(), width, height), options, result), "quantize",
              why) ||
        fails(colorquant::writeIndexedPng(path.c_str(), result, colorquant::WriteOptions{}, &why), "write", why)) {
        return 1;
    }
    colorquant::Picture read;
    if (fails(colorquant::readPicture(path.c_str(), read, &why), "read", why)) return 1;
    if (read.width != width || read.height != height || read.channels != colorquant::Channels::rgba ||
        read.pixels != colorquant::expandToRgba(result)) {
        std::fprintf(stderr, "the file read back is not the picture written\n");
        return 1;
    }
    if (colorquant::writeIndexedPng(nullptr, result) != colorquant::Error::noPath) return 1;
    std::printf("%s: %zu colors, read back as written\n", path.c_str(), result.palette.size());
    return 0;
}
