// A program of someone else's, built against the installed library only: it quantizes a
// picture held in memory and checks what comes back, through colorquant::quantize alone. Exit
// status 0 when all is as it should be.
#include <colorquant/quantize.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main() {
    constexpr int32_t width = 96;
    constexpr int32_t height = 64;
    // A gradient of many colors, rows bottom up with four bytes of padding, as some programs
    // hold their pictures.
    constexpr size_t stride = width * 3 + 4;
    std::vector<uint8_t> rows(stride * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &rows[static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height - 1));
            p[2] = static_cast<uint8_t>((x + y) * 2);
        }
    }
    const colorquant::ImageRows picture =
        colorquant::ImageRows::rgb(rows.data(), width, height, stride, colorquant::RowOrder::bottomUp);
    colorquant::Options options;
    if (options.setColors(16) != colorquant::Error::none) return 1;
    options.setDithering(true);
    if (options.setColors(300) != colorquant::Error::badColorCount) return 1;
    colorquant::Result result;
    const colorquant::Error error = colorquant::quantize(picture, options, result);
    if (error != colorquant::Error::none) {
        std::fprintf(stderr, "quantize: %s\n", colorquant::errorText(error));
        return 1;
    }
    const bool sound = result.width == width && result.height == height && !result.palette.empty() &&
                       result.palette.size() <= 16 && result.indices.size() == size_t{width} * height &&
                       colorquant::expandToRgb(result).size() == size_t{width} * height * 3 && result.psnr > 18;
    char compiled[32];
    std::snprintf(compiled, sizeof compiled, "%d.%d.%d", COLORQUANT_VERSION_MAJOR, COLORQUANT_VERSION_MINOR,
                  COLORQUANT_VERSION_PATCH);
    if (std::strcmp(compiled, colorquant::versionText()) != 0) {
        std::fprintf(stderr, "compiled against %s, linked with %s\n", compiled, colorquant::versionText());
        return 1;
    }
    std::printf("colorquant %s: %zu colors, PSNR %.2f dB\n", colorquant::versionText(), result.palette.size(), result.psnr);
    return sound ? 0 : 1;
}
