// Writes small BMP files of every variant the reader decodes, and small files of every other
// format written with its own library, into the folder given as the only argument: the start of
// the fuzzer's corpus, next to the test suite's files.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/bmp_bytes.h"
#include "support/hostile_files.h"
#include "support/picture_writers.h"

using namespace colorquant;

namespace {

// Every depth gets the same four colors, so indices 0 to 3 are the ones with an entry here.
BmpFields paletted(int32_t width, int32_t height, uint16_t bits, uint32_t compression) {
    return palettedFields(width, height, bits, compression, {{0, 0, 0}, {30, 20, 10}, {60, 50, 40}, {90, 80, 70}});
}

// The masks go right after the header as little-endian words. Four of them select compression 6,
// whose fourth mask is alpha; three select 3, plain bit fields. The height is fixed at 2, so
// callers must supply two rows.
BmpFields withMasks(int32_t width, uint16_t bits, const std::vector<uint32_t>& masks, uint32_t headerSize) {
    BmpFields f;
    f.width = width;
    f.height = 2;
    f.bitsPerPixel = bits;
    f.compression = masks.size() == 4 ? 6 : 3;
    f.headerSize = headerSize;
    f.afterHeader = le32Bytes(masks);
    return f;
}

// The same size gives the same pixels on each run. Columns alternate between alpha 255 and 90, so
// a picture two or more wide has both opaque and partly transparent pixels. Values wrap at 256:
// red is 240 at x = 6 and 24 at x = 7.
std::vector<Rgba8> seedPixels(int32_t width, int32_t height) {
    std::vector<Rgba8> pixels;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            pixels.push_back({static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 50), static_cast<uint8_t>(x * y * 9),
                              static_cast<uint8_t>(x % 2 == 0 ? 255 : 90)});
        }
    }
    return pixels;
}

// Takes the first channels bytes of each pixel in the order red, green, blue, alpha: 3 drops
// alpha, 4 keeps it. More than 4 would read past the array.
std::vector<uint8_t> samplesOf(const std::vector<Rgba8>& pixels, int channels) {
    std::vector<uint8_t> samples;
    for (const Rgba8& p : pixels) {
        const uint8_t all[] = {p.red, p.green, p.blue, p.alpha};
        samples.insert(samples.end(), all, all + channels);
    }
    return samples;
}

// One file of each main variant of the formats read through their libraries.
void writeLibrarySeeds(const std::function<void(const char*, const std::vector<uint8_t>&)>& write) {
    const std::vector<Rgba8> pixels = seedPixels(6, 5);
    PngLayout png{.width = 6, .height = 5, .colorType = 6};
    for (uint8_t v : samplesOf(pixels, 4)) png.samples.push_back(v);
    write("rgba.png", encodePng(png));
    // The layout is reused, so the two files differ in interlacing alone.
    png.interlaced = true;
    write("rgba-interlaced.png", encodePng(png));
    // Four entries match the four values of a 2-bit index, with alpha opaque, partial and zero
    // among them. A row of six takes 12 bits and so ends in the middle of a byte.
    PngLayout palette{.width = 6, .height = 5, .colorType = 3, .bitDepth = 2,
                    .palette = {{0, 0, 0, 255}, {255, 0, 0, 128}, {0, 255, 0, 0}, {0, 0, 255, 255}}};
    for (size_t i = 0; i < pixels.size(); ++i) palette.samples.push_back(static_cast<uint16_t>(i % 4));
    write("palette.png", encodePng(palette));
    // Orientation 6 asks for a quarter turn, so the upright picture is 5 wide and 6 high. It is
    // cleared below, leaving the progressive file without it.
    JpegLayout jpeg{.width = 6, .height = 5, .samples = samplesOf(pixels, 3), .app1 = exifWithOrientation(6)};
    write("baseline-exif.jpg", encodeJpeg(jpeg));
    jpeg.progressive = true;
    jpeg.app1.clear();
    write("progressive.jpg", encodeJpeg(jpeg));
    // The pixels' red, green, blue and alpha bytes serve here as the four ink samples.
    write("cmyk.jpg", encodeJpeg({.width = 6, .height = 5, .colors = JpegColors::cmyk, .samples = samplesOf(pixels, 4)}));
    write("lossy.webp", encodeWebp(6, 5, pixels, false, true));
    write("lossless.webp", encodeWebp(6, 5, pixels, true, true));
    // Both frames hold the same pixels, as seedPixels is called with the same size.
    write("animation.webp", encodeAnimatedWebp(6, 5, {pixels, seedPixels(6, 5)}));
    // The 4 x 3 frame at (1, 1) leaves a border one pixel wide uncovered on the 6 x 5 screen. GIF
    // interlacing stores three rows in the order 0, 2, 1.
    GifFrame frame{.left = 1, .top = 1, .width = 4, .height = 3, .interlaced = true, .transparentIndex = 1,
                   .indices = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1}};
    write("picture.gif", encodeGif({.screenWidth = 6, .screenHeight = 5,
                                    .colors = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}}, .frames = {frame}}));
    // Five rows at two to a strip make three strips, the last holding one row.
    write("rgb-lzw.tif", encodeTiff({.width = 6, .height = 5, .compression = 5, .predictor = 2, .orientation = 8,
                                     .rowsPerStrip = 2, .samples = samplesOf(pixels, 3)}));
    write("rgba-deflate.tif", encodeTiff({.width = 6, .height = 5, .samplesPerPixel = 4, .compression = 8,
                                          .extraSample = 2, .samples = samplesOf(pixels, 4)}));
    // 20 x 17 needs two tiles each way; the right ones hold 4 picture columns and the bottom ones
    // 1 row. Each pixel takes 6 bytes, three samples of 16 bits.
    write("rgb16-tiles.tif", encodeTiff({.width = 20, .height = 17, .bitsPerSample = 16, .compression = 8, .tileSize = 16,
                                         .samples = std::vector<uint8_t>(20 * 17 * 6, 0x35)}));
    // Six 4-bit indices fill 3 bytes, so five rows take 15; 0x12 gives indices 1 and 2. The color
    // map holds 16 values for each of three channels, 48 in all.
    write("palette-packbits.tif", encodeTiff({.width = 6, .height = 5, .photometric = 3, .samplesPerPixel = 1, .bitsPerSample = 4,
                                              .compression = 32773, .samples = std::vector<uint8_t>(15, 0x12),
                                              .colorMap = std::vector<uint16_t>(48, 0x8000)}));
    std::vector<uint16_t> rgba;
    for (const uint8_t v : samplesOf(pixels, 4)) rgba.push_back(v);
    write("rgba-turned.heic", encodeHeif({.width = 6, .height = 5, .withAlpha = true, .orientation = 6, .samples = rgba}));
    write("rgba-mirrored.avif", encodeHeif({.width = 6, .height = 5, .avif = true, .withAlpha = true, .orientation = 2,
                                            .samples = rgba}));
    std::vector<uint16_t> deep;
    // Spreads 8-bit values over the 10-bit range: 0 becomes 3 and 255 becomes 1023, the largest
    // that fits.
    for (const uint8_t v : samplesOf(pixels, 3)) deep.push_back(static_cast<uint16_t>(v * 4 + 3));
    write("rgb10.heic", encodeHeif({.width = 6, .height = 5, .bitDepth = 10, .samples = deep}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // Holds folder by reference, so it must not be used after main returns.
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) { writeFileBytes(folder / name, bytes); };

    BmpFields f;
    f.width = 3;
    f.height = 2;
    write("rgb24.bmp", makeBmp(f, paddedRows({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}})));
    // A negative height marks rows stored top first, so the same bytes as above show the picture
    // upside down.
    f.height = -2;
    f.headerSize = 124;
    write("rgb24-v5-topdown.bmp", makeBmp(f, paddedRows({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}})));
    // Starts afresh, or the negative height and the 124-byte header would carry over.
    f = BmpFields{};
    f.width = 2;
    f.height = 2;
    f.bitsPerPixel = 32;
    write("rgb32.bmp", makeBmp(f, std::vector<uint8_t>(16, 0x40)));
    f.bitsPerPixel = 16;
    // Little-endian pairs: 0x7FFF is white in 5-5-5, 0x001F full blue, 0x0421 the lowest step of
    // each channel, and 0x8000 sets only the unused top bit.
    write("rgb16.bmp", makeBmp(f, paddedRows({{0xFF, 0x7F, 0x1F, 0x00}, {0x21, 0x04, 0x00, 0x80}})));
    // The pixels are full red, full green, full blue and 0x0020, the lowest step of the 6-bit
    // green.
    write("rgb16-565.bmp", makeBmp(withMasks(2, 16, {0xF800, 0x07E0, 0x001F}, 40), paddedRows({{0, 0xF8, 0xE0, 7}, {0x1F, 0, 0x20, 0}})));
    write("rgba16-4444.bmp", makeBmp(withMasks(2, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 40), paddedRows({{1, 2, 3, 4}, {5, 6, 7, 8}})));
    // The three masks cover 30 bits; the second pixel, 0x9ABCDEF0, also sets a bit above them.
    write("rgb32-101010.bmp", makeBmp(withMasks(1, 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, 40), le32Bytes({0x12345678, 0x9ABCDEF0})));
    for (const uint16_t bits : std::initializer_list<uint16_t>{1, 2, 4, 8}) {
        const std::string name = "pal" + std::to_string(bits) + ".bmp";
        // At two bits a pixel 0x1B reads as indices 0, 1, 2, 3 and 0xE4 as 3, 2, 1, 0; the ninth
        // pixel takes the top bits of the third byte.
        write(name.c_str(), makeBmp(paletted(9, 2, bits, 0), paddedRows({{0x1B, 0xE4, 0x1B}, {0xE4, 0x1B, 0xE4}})));
    }
    // In order: three pixels of 1, end of line, a literal run 2, 3, 1 with a zero to keep it even,
    // end of line, a move one pixel right, one pixel of 2, end of picture.
    write("pal8-rle8.bmp", makeBmp(paletted(4, 3, 8, 1), {3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 0, 1, 2, 0, 1}));
    write("pal4-rle4.bmp", makeBmp(paletted(4, 2, 4, 2), {2, 0x12, 0, 3, 0x31, 0x20, 0, 0, 6, 0x23, 0, 0, 0, 1}));
    // This older header's palette entries are 3 bytes long, without the fourth byte of later ones.
    write("pal8-os2.bmp", makeOs2CoreBmp(2, 2, 8, paletteBytes({{0, 0, 255}, {255, 0, 0}}, 3), paddedRows({{1, 0}, {0, 1}})));
    f = paletted(2, 2, 8, 0);
    f.headerSize = 64;
    write("pal8-os2v2.bmp", makeBmp(f, paddedRows({{1, 0}, {3, 2}})));
    writeLibrarySeeds(write);
    // One of each hostile file at the tests' sizes, those small enough to mutate.
    for (const HostileFile& file : hostileFiles(false)) {
        const std::vector<uint8_t> bytes = file.write();
        // The limit is 512 KiB inclusive, tested once the bytes are built in memory.
        if (bytes.size() <= (size_t{1} << 19)) write(("hostile-" + file.name).c_str(), bytes);
    }
    return 0;
}
