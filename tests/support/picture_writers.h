// Small pictures of every format, written with each format's own library, and the libraries'
// plain reference decodes, for tests, fuzzing seeds and benchmarks. Pictures are given top row
// first, as the files store them. Any library error aborts: these are fixtures, not readers.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace colorquant {

using Bytes = std::vector<uint8_t>;

struct Rgba8 {
    uint8_t red, green, blue, alpha;
    bool operator==(const Rgba8&) const = default;
};

// PNG: samples at the file's bit depth, channels of each pixel together (grey, grey+alpha, RGB,
// RGBA or a palette index), top row first.
struct PngLayout {
    int32_t width = 1;
    int32_t height = 1;
    int colorType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint16_t> samples;
    std::vector<Rgba8> palette;              // PLTE, and tRNS from the alphas below 255
    std::vector<uint16_t> transparentColor;  // tRNS of a grey (1 value) or RGB (3) picture
};
Bytes encodePng(const PngLayout& layout);

enum class JpegColors : uint8_t { ycc, grey, rgb, cmyk, ycck };

// One scan of a progressive file: its components, its band of coefficients and its successive
// approximation bits, as in libjpeg's jpeg_scan_info.
struct JpegScan {
    std::vector<int> components;
    int firstCoefficient = 0;
    int lastCoefficient = 0;
    int highBit = 0;
    int lowBit = 0;
};

// JPEG: samples of 1 (grey), 3 (RGB) or 4 (CMYK as stored) components, top row first.
struct JpegLayout {
    int32_t width = 1;
    int32_t height = 1;
    JpegColors colors = JpegColors::ycc;
    int hSampling = 2;  // of the first component; the others have 1, 1
    int vSampling = 2;
    bool progressive = false;
    bool arithmetic = false;
    bool adobeMarker = true;  // for CMYK and YCCK
    int quality = 90;
    std::vector<uint8_t> samples;
    Bytes app1;  // an APP1 payload such as an EXIF block, written when not empty
    std::vector<JpegScan> scans;  // a progressive file's own script instead of libjpeg's
};
Bytes encodeJpeg(const JpegLayout& layout);

// An APP1 EXIF payload holding only an orientation tag (1-8), little- or big-endian.
Bytes exifWithOrientation(uint16_t orientation, bool bigEndian = false);

// What libjpeg's plain API decodes with its defaults: RGB for color and grey files, CMYK as
// stored for CMYK and YCCK files; top row first. components is 3 or 4.
std::vector<uint8_t> referenceJpegDecode(const Bytes& file, int32_t& width, int32_t& height, int& components);

// WebP, lossy or lossless, from RGBA pixels top row first; alpha kept when withAlpha.
Bytes encodeWebp(int32_t width, int32_t height, const std::vector<Rgba8>& pixels, bool lossless, bool withAlpha);
// An animation of the given frames, each the whole canvas, lossless.
Bytes encodeAnimatedWebp(int32_t width, int32_t height, const std::vector<std::vector<Rgba8>>& frames);
// libwebp's simple API: straight RGBA, top row first.
std::vector<Rgba8> referenceWebpDecode(const Bytes& file, int32_t& width, int32_t& height);

struct GifFrame {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 1;
    int32_t height = 1;
    bool interlaced = false;
    int transparentIndex = -1;
    std::vector<uint8_t> indices;  // top row first
};
struct GifLayout {
    int32_t screenWidth = 1;
    int32_t screenHeight = 1;
    std::vector<std::array<uint8_t, 3>> colors;  // the global table, 2 to 256 entries, a power of two
    std::vector<GifFrame> frames;
};
Bytes encodeGif(const GifLayout& layout);

// TIFF: rows as stored (packed samples), top row first, in strips of rowsPerStrip rows or in
// square tiles.
struct TiffLayout {
    uint32_t width = 1;
    uint32_t height = 1;
    uint16_t photometric = 2;  // 0 min-is-white, 1 min-is-black, 2 RGB, 3 palette
    uint16_t samplesPerPixel = 3;
    uint16_t bitsPerSample = 8;
    uint16_t compression = 1;  // 1 none, 5 LZW, 8 Deflate, 32773 PackBits
    uint16_t predictor = 1;
    int extraSample = -1;      // the kind of an extra sample: 0 unspecified, 1 premultiplied, 2 straight
    uint16_t orientation = 0;  // 0: no tag
    uint32_t rowsPerStrip = 0; // 0: libtiff's default
    uint32_t tileSize = 0;     // tiles of this many pixels a side (a multiple of 16) instead of strips
    std::vector<uint8_t> samples;  // 16-bit samples in the machine's byte order
    std::vector<uint16_t> colorMap;  // red entries, then green, then blue
};
Bytes encodeTiff(const TiffLayout& layout);

// libtiff's TIFFReadRGBAImage, turned to top row first; alpha premultiplied as libtiff gives it.
std::vector<Rgba8> referenceTiffDecode(const Bytes& file, uint32_t& width, uint32_t& height);

// HEIC (HEVC) or AVIF (AV1) through libheif, from RGB or RGBA samples of 8, 10 or 12 bits top
// row first. Lossless (4:4:4, RGB kept as RGB), so that a decode gives the samples back (libaom
// asserts on RGB above 8 bits: AVIF only at 8); orientation 1-8 is written as libheif's rotation and mirroring boxes.
struct HeifLayout {
    int32_t width = 1;
    int32_t height = 1;
    bool avif = false;
    bool withAlpha = false;
    int bitDepth = 8;
    int orientation = 1;
    std::vector<uint16_t> samples;  // width * height * (3 or 4)
};
Bytes encodeHeif(const HeifLayout& layout);

Bytes readFileBytesForTest(const std::filesystem::path& path);

}  // namespace colorquant
