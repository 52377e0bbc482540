#include "viewer/picture_captions.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

#include "viewer/run_together.h"

namespace {

size_t distinctColors(const Image& picture) {
    // One bit for each of the 2^24 colors.
    std::vector<uint64_t> seen(size_t{1} << 18);
    for (const Pixel& p : picture.pixels) {
        const uint32_t color = uint32_t{p.red} << 16 | uint32_t{p.green} << 8 | p.blue;
        seen[color >> 6] |= uint64_t{1} << (color & 63);
    }
    size_t count = 0;
    for (const uint64_t word : seen) count += static_cast<size_t>(std::popcount(word));
    return count;
}

uint64_t squaredError(const Image& picture, const Image& plain) {
    uint64_t sum = 0;
    for (size_t i = 0; i < plain.pixels.size() && i < picture.pixels.size(); ++i) {
        const Pixel& a = picture.pixels[i];
        const Pixel& b = plain.pixels[i];
        const int red = a.red - b.red;
        const int green = a.green - b.green;
        const int blue = a.blue - b.blue;
        sum += static_cast<uint64_t>(red * red + green * green + blue * blue);
    }
    return sum;
}

std::string plural(size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// "37 colors, PSNR 17.07 dB" or "37 colors, identical".
std::string colorsAndPsnr(const Image& picture, const Image& plain) {
    std::string text = plural(distinctColors(picture), "color") + ", ";
    const uint64_t error = squaredError(picture, plain);
    if (error == 0) return text + "identical";
    const double meanError = static_cast<double>(error) / (3.0 * static_cast<double>(plain.pixels.size()));
    char psnr[32];
    std::snprintf(psnr, sizeof psnr, "PSNR %.2f dB", 10.0 * std::log10(255.0 * 255.0 / meanError));
    return text + psnr;
}

std::string changedPixels(const Image& picture, const Image& plain) {
    size_t changed = 0;
    for (size_t i = 0; i < plain.pixels.size() && i < picture.pixels.size(); ++i)
        if (!(picture.pixels[i] == plain.pixels[i])) ++changed;
    return changed == 0 ? "identical" : plural(changed, "pixel") + " changed";
}

}  // namespace

std::array<std::string, 4> pictureCaptions(const PictureSet& set) {
    const Image& plain = set.plain;
    std::array<std::string, 4> captions;
    runTogether<4>({[&] {
                        captions[0] = std::to_string(plain.width) + " x " + std::to_string(plain.height) + " pixels, " +
                                      plural(distinctColors(plain), "color");
                    },
                    [&] { captions[1] = colorsAndPsnr(set.reduced, plain); },
                    [&] { captions[2] = changedPixels(set.reddened, plain); },
                    [&] { captions[3] = colorsAndPsnr(set.adaptive, plain); }});
    return captions;
}
