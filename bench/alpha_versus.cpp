// How close a quantized picture with alpha stays to its original over black and over white, and
// whether its pixels kept their kind: colorquant's result (dithered and not) and any other
// tool's PNG of the same picture, side by side.
//
//   alpha_versus ORIGINAL COLORS [OTHER.png...]
//       one line per result: its name, the mean squared error of the picture composited over
//       black and over white (per sample, 8-bit), the opaque pixels drawn see-through, the
//       transparent ones drawn visible, and the original's opaque and transparent pixels.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "colorquant/picture_file.h"
#include "colorquant/quantize.h"

namespace cq = colorquant;

namespace {

// Straight RGBA bytes, four a pixel.
std::vector<uint8_t> rgbaOf(const cq::Picture& picture) {
    if (picture.channels == cq::Channels::rgba) return picture.pixels;
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i + 3 <= picture.pixels.size(); i += 3) {
        rgba.insert(rgba.end(), {picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2], 255});
    }
    return rgba;
}

double over(double value, double alpha, double background) { return (value * alpha + background * (255 - alpha)) / 255; }

void report(const char* name, const std::vector<uint8_t>& original, const std::vector<uint8_t>& drawn) {
    if (drawn.size() != original.size()) {
        std::printf("%s\tsize differs\n", name);
        return;
    }
    double black = 0, white = 0;
    size_t seeThrough = 0, shown = 0, opaque = 0, transparent = 0;
    for (size_t i = 0; i < original.size(); i += 4) {
        const uint8_t* p = &original[i];
        const uint8_t* q = &drawn[i];
        for (int c = 0; c < 3; ++c) {
            const double b = over(p[c], p[3], 0) - over(q[c], q[3], 0);
            const double w = over(p[c], p[3], 255) - over(q[c], q[3], 255);
            black += b * b;
            white += w * w;
        }
        opaque += p[3] == 255 ? 1 : 0;
        transparent += p[3] == 0 ? 1 : 0;
        seeThrough += p[3] == 255 && q[3] != 255 ? 1 : 0;
        shown += p[3] == 0 && q[3] != 0 ? 1 : 0;
    }
    const double samples = static_cast<double>(original.size() / 4 * 3);
    std::printf("%s\t%.4f\t%.4f\t%zu\t%zu\t%zu\t%zu\n", name, black / samples, white / samples, seeThrough, shown, opaque,
                transparent);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: alpha_versus ORIGINAL COLORS [OTHER.png...]\n");
        return 2;
    }
    cq::Picture original;
    std::string why;
    if (cq::readPicture(argv[1], original, &why) != cq::Error::none) {
        std::fprintf(stderr, "%s: %s\n", argv[1], why.c_str());
        return 1;
    }
    const std::vector<uint8_t> source = rgbaOf(original);
    for (const bool dither : {true, false}) {
        cq::Options options;
        if (options.setColors(std::atoi(argv[2])) != cq::Error::none) return 2;
        options.setDithering(dither);
        cq::Result result;
        if (cq::quantize(original.rows(), options, result) != cq::Error::none) return 1;
        report(dither ? "colorquant" : "colorquant-nofs", source, cq::expandToRgba(result));
    }
    for (int i = 3; i < argc; ++i) {
        cq::Picture other;
        if (cq::readPicture(argv[i], other, &why) != cq::Error::none) {
            std::printf("%s\tunreadable\n", argv[i]);
            continue;
        }
        report(argv[i], source, rgbaOf(other));
    }
    return 0;
}
