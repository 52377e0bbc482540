// libFuzzer target: arbitrary bytes through the decoder and through every loader, checking that
// each load either fails and leaves the picture alone or succeeds with a consistent picture.
// The adaptive loader runs on small pictures only, so that every run stays quick; its color
// count comes from the input's last byte. The library's quantize runs too: on the decoded
// picture, where it must show what the adaptive loader shows, and on the input's own bytes taken
// as RGB rows whose layout and options its first bytes give. The decoders also keep alpha, which
// composited over white must give what the loaders show, and quantize takes RGBA pictures made
// of the input (the decoded picture with its alpha, or the bytes themselves), keeping each kind
// of pixel to its own entries.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "colorquant/colorquant.h"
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

// What every successful quantize promises of its result.
void checkResult(const colorquant::Result& result, int32_t width, int32_t height, int colorCount) {
    check(result.width == width && result.height == height, "quantize gave another size");
    check(!result.palette.empty() && result.palette.size() <= static_cast<size_t>(colorCount),
          "quantize gave a palette of the wrong size");
    for (const colorquant::Rgba& entry : result.palette) check(entry.a == 255, "an opaque picture got a see-through entry");
    check(result.indices.size() == static_cast<size_t>(width) * static_cast<size_t>(height), "quantize gave too few indices");
    for (const uint8_t index : result.indices) check(index < result.palette.size(), "an index lies past the palette");
    check(result.meanSquaredError >= 0 && (result.meanSquaredError == 0) == std::isinf(result.psnr),
          "the figures of a result disagree");
}

void loadAdaptiveChecked(int colorCount, const DecodedPicture& decoded) {
    Image image = markerPicture();
    const bool loaded = checkOutcome(image.loadAdaptive(gInputPath.c_str(), colorCount), image, decoded, true);
    const bool countAccepted = colorCount >= kMinPaletteColors && colorCount <= kMaxPaletteColors;
    check(loaded == countAccepted, "the adaptive loader's answer does not follow the color count");

    if (!loaded) return;

    // The library on the same pixels, in the loader's row order: the same picture.
    colorquant::Options options;
    check(options.setColors(colorCount) == colorquant::Error::none, "setColors refused what the loader took");
    const colorquant::ImageRows rows =
        colorquant::ImageRows::rgb(reinterpret_cast<const uint8_t*>(decoded.pixels.data()), decoded.width, decoded.height);
    colorquant::Result result;
    check(colorquant::quantize(rows, options, result) == colorquant::Error::none, "quantize refused a decoded picture");
    checkResult(result, decoded.width, decoded.height, colorCount);
    const std::vector<uint8_t> shown = colorquant::expandToRgb(result);
    check(shown.size() == image.pixels.size() * 3 && std::equal(shown.begin(), shown.end(),
                                                                reinterpret_cast<const uint8_t*>(image.pixels.data())),
          "quantize and the adaptive loader disagree");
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

// The input's bytes as RGB rows: the first byte gives the width (1 to 64), the second the
// padding of each row (0 to 7), the row order, dithering and its strength, the third the color
// count (out of range at both ends too); the rest are the rows, as many as fit whole.
void quantizeRawRows(const uint8_t* data, size_t size) {
    constexpr size_t kHead = 3;
    if (size < kHead) return;
    const int32_t width = data[0] % 64 + 1;
    const size_t padding = data[1] & 7u;
    const colorquant::RowOrder order = (data[1] & 8u) != 0 ? colorquant::RowOrder::bottomUp : colorquant::RowOrder::topDown;
    const bool dither = (data[1] & 16u) != 0;
    const int colorCount = colorCountOf(data[2]);
    const size_t stride = static_cast<size_t>(width) * 3 + padding;
    const int32_t height = static_cast<int32_t>(std::min<size_t>((size - kHead) / stride, 4096));
    colorquant::Options options;
    const bool countAccepted = options.setColors(colorCount) == colorquant::Error::none;
    check(countAccepted == (colorCount >= kMinPaletteColors && colorCount <= kMaxPaletteColors), "setColors misjudged");
    options.setDithering(dither);
    check(options.setDitherStrength(static_cast<float>(data[1] >> 5) / 7.f) == colorquant::Error::none, "a strength refused");
    if (!adaptiveWorthRunning(static_cast<size_t>(width) * static_cast<size_t>(std::max(height, 1)), options.colors())) return;
    const colorquant::ImageRows rows = colorquant::ImageRows::rgb(data + kHead, width, height, stride, order);
    colorquant::Result result;
    result.width = -5;
    const colorquant::Error error = colorquant::quantize(rows, options, result);
    if (height == 0) {
        check(error == colorquant::Error::badSize && result.width == -5, "quantize took a picture of no rows");
        return;
    }
    check(error == colorquant::Error::none, "quantize refused a sound picture");
    checkResult(result, width, height, options.colors());
}

// The decoded picture with alpha kept, composited over white, is the one the loaders show (to
// within one step, for premultiplied TIFF samples made straight first).
void checkKeptAlpha(PictureFormat format, std::span<const uint8_t> bytes, const DecodedPicture& shown) {
    DecodedPicture kept;
    Failure failure = decodePictureFormat(format, bytes, DecodeLimits{.maxPixels = kFuzzMaxPixels, .keepAlpha = true}, kept);
    const bool ok = !failure.failed();
    check(ok, "a file decodes over white but not with its alpha");
    check(kept.width == shown.width && kept.height == shown.height, "alpha kept changes the size");
    check(kept.alpha.empty() || kept.alpha.size() == kept.pixels.size(), "the alpha plane has the wrong size");
    for (size_t i = 0; i < kept.pixels.size(); ++i) {
        const unsigned alpha = kept.alpha.empty() ? 255 : kept.alpha[i];
        const auto over = [alpha](unsigned v) { return static_cast<int>((v * alpha + 255 * (255 - alpha) + 127) / 255); };
        const Pixel p = kept.pixels[i], q = shown.pixels[i];
        check(std::abs(over(p.red) - q.red) <= 1 && std::abs(over(p.green) - q.green) <= 1 &&
                  std::abs(over(p.blue) - q.blue) <= 1,
              "alpha kept, composited over white, is not what the loaders show");
    }
}

// readPicture reads what the decoder reads, at its size; a BMP's colors as stored, whatever
// alpha its masks give.
void readPictureChecked(bool decodedOk, const DecodedPicture& decoded, bool isBmp) {
    colorquant::Picture picture;
    const bool read = colorquant::readPicture(gInputPath.c_str(), picture) == colorquant::Error::none;
    check(read == decodedOk, "readPicture and the decoder disagree on the file");
    if (!read) return;
    check(picture.width == decoded.width && picture.height == decoded.height, "readPicture gave another size");
    const size_t channels = picture.channels == colorquant::Channels::rgba ? 4 : 3;
    check(picture.pixels.size() == decoded.pixels.size() * channels, "readPicture gave the wrong number of samples");
    if (!isBmp) return;
    const size_t width = static_cast<size_t>(decoded.width);
    for (size_t i = 0; i < decoded.pixels.size(); ++i) {
        // Top row first against bottom row first.
        const Pixel p = decoded.pixels[(static_cast<size_t>(decoded.height) - 1 - i / width) * width + i % width];
        const uint8_t* q = &picture.pixels[i * channels];
        check(q[0] == p.red && q[1] == p.green && q[2] == p.blue, "readPicture changed a BMP's colors");
    }
}

// The distinct colors of RGBA bytes, every transparent pixel counted as one color.
size_t distinctRgba(const std::vector<uint8_t>& rgba) {
    std::vector<uint32_t> keys;
    keys.reserve(rgba.size() / 4);
    for (size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        const uint8_t* p = &rgba[i];
        keys.push_back(p[3] == 0 ? 0u : uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
    }
    std::sort(keys.begin(), keys.end());
    return static_cast<size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

// quantize on an RGBA picture: within the colors asked for, one index a pixel inside the
// palette, opaque pixels in opaque entries (at one color, whose entry may go to the transparent
// ones, at least never in a partly transparent entry) and transparent ones in (0, 0, 0, 0); a
// picture of no more colors than asked given back exactly, dithered or not, and one of more
// given every entry asked for.
void quantizeRgbaChecked(const std::vector<uint8_t>& rgba, int32_t width, int32_t height, int colorCount, bool dither) {
    colorquant::Options options;
    if (options.setColors(colorCount) != colorquant::Error::none) return;
    options.setDithering(dither);
    check(options.setThreads(1) == colorquant::Error::none, "setThreads refused one thread");
    const colorquant::ImageRows rows = colorquant::ImageRows::rgba(rgba.data(), width, height);
    colorquant::Result result;
    check(colorquant::quantize(rows, options, result) == colorquant::Error::none, "quantize refused an RGBA picture");
    check(!result.palette.empty() && result.palette.size() <= static_cast<size_t>(colorCount),
          "quantize gave more entries than asked");
    check(result.indices.size() == rgba.size() / 4, "quantize gave the wrong number of indices");
    for (size_t i = 0; i < result.indices.size(); ++i) {
        check(result.indices[i] < result.palette.size(), "an index past the palette");
        const colorquant::Rgba& e = result.palette[result.indices[i]];
        const uint8_t alpha = rgba[i * 4 + 3];
        if (alpha == 255) check(e.a == 255 || (colorCount == 1 && e.a == 0), "an opaque pixel drawn see-through");
        if (alpha == 0 && colorCount > 1) check(e == (colorquant::Rgba{0, 0, 0, 0}), "a transparent pixel drawn visible");
    }
    const size_t colors = distinctRgba(rgba);
    if (colors > static_cast<size_t>(colorCount)) {
        check(result.palette.size() == static_cast<size_t>(colorCount), "quantize left entries unused");
        return;
    }
    const std::vector<uint8_t> shown = colorquant::expandToRgba(result);
    for (size_t i = 0; i < shown.size(); i += 4) {
        const bool bothClear = rgba[i + 3] == 0 && shown[i + 3] == 0;
        check(bothClear || std::equal(&shown[i], &shown[i + 4], &rgba[i]), "a picture of few enough colors came back changed");
    }
}

// An RGBA picture of the input: the decoded one with its alpha (alpha 255 where it has none,
// the input's bytes where it holds no transparency at all), else the input's own bytes, four to
// a pixel, in rows as wide as the first byte says.
bool rgbaOfInput(const uint8_t* data, size_t size, const DecodedPicture* decoded, std::vector<uint8_t>& rgba,
                 int32_t& width, int32_t& height) {
    rgba.clear();
    if (decoded != nullptr) {
        width = decoded->width;
        height = decoded->height;
        for (int32_t y = height - 1; y >= 0; --y) {
            for (int32_t x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
                const Pixel p = decoded->pixels[i];
                const uint8_t alpha = !decoded->alpha.empty() ? decoded->alpha[i] : data[i % size];
                rgba.insert(rgba.end(), {p.red, p.green, p.blue, alpha});
            }
        }
        return true;
    }
    if (size < 5) return false;
    width = 1 + data[0] % 32;
    const size_t pixels = (size - 1) / 4;
    height = static_cast<int32_t>(pixels / static_cast<size_t>(width));
    if (height == 0) return false;
    rgba.assign(data + 1, data + 1 + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    return true;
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
        decodedOk = !decodeBmp(ByteSpan(data, size), decoded, PixelRule::copy, kFuzzMaxPixels).failed();
    } else {
        // A small input may still claim a picture of the full pixel limit, whose memory alone is
        // past the fuzzer's limit; such inputs stop at the decoder.
        Failure failure = decodePictureFormat(format, bytes, DecodeLimits{.maxPixels = kFuzzMaxPixels}, decoded);
        decodedOk = !failure.failed();
        if (!decodedOk && failure.kind == FailureKind::tooManyPixels) return 0;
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
    quantizeRawRows(data, size);
    readPictureChecked(decodedOk, decoded, format == PictureFormat::none);
    if (size == 0) return 0;
    DecodedPicture withAlpha;
    if (decodedOk && format != PictureFormat::none) {
        checkKeptAlpha(format, bytes, decoded);
        (void)decodePictureFormat(format, bytes, DecodeLimits{.maxPixels = kFuzzMaxPixels, .keepAlpha = true}, withAlpha);
    } else if (decodedOk) {
        withAlpha = decoded;
    }
    std::vector<uint8_t> rgba;
    int32_t width = 0, height = 0;
    const int colorCount = colorCountOf(data[size - 1]);
    if (rgbaOfInput(data, size, decodedOk ? &withAlpha : nullptr, rgba, width, height) &&
        adaptiveWorthRunning(rgba.size() / 4, colorCount)) {
        quantizeRgbaChecked(rgba, width, height, colorCount, (data[0] & 1) != 0);
    }
    return 0;
}
