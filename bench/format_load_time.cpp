// Times loadTrueColor on a JPEG, PNG or WebP file against its library's own plain decode of the
// same file (read whole the way the loaders read it, decoded to RGB rows by the library's usual
// API), interleaved in one run. Prints "<loadTrueColor ms> <library ms>", the median of the repeats each.
//
//   format_load_time FILE [REPEATS]
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "image/image.h"

using namespace colorquant;

namespace {

// An unreadable file gives an empty vector rather than an error, because the stream iterators then
// meet at once; main therefore tests the size after each call.
std::vector<uint8_t> readWhole(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "format_load_time: %s\n", what);
    std::exit(1);
}

using Span = std::span<const uint8_t>;

void decodeJpeg(Span file, std::vector<uint8_t>& rgb) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // libjpeg's standard handler prints its message and ends the process on a fatal error, so the
    // calls below need no checks. It must be set before the decompressor is created, which can
    // already report errors.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    // This belongs between the two calls around it: reading the header picks a default output
    // color space, and starting the decoder fixes it.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t stride = size_t{info.output_width} * 3;
    rgb.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        // The read call advances output_scanline, so the row's address is worked out anew on each
        // pass.
        JSAMPROW row = rgb.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

void decodePng(Span file, std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) fail("libpng cannot read it");
    // PNG_IMAGE_SIZE depends on the format, so the format is set first: 10 x 10 pixels then take
    // 300 bytes.
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) fail("libpng cannot decode it");
}

void decodeWebp(Span file, std::vector<uint8_t>& rgb) {
    int width = 0, height = 0;
    if (!WebPGetInfo(file.data(), file.size(), &width, &height)) fail("libwebp cannot read it");
    const size_t stride = static_cast<size_t>(width) * 3;
    rgb.resize(stride * static_cast<size_t>(height));
    if (WebPDecodeRGBInto(file.data(), file.size(), rgb.data(), rgb.size(), static_cast<int>(stride)) == nullptr) {
        fail("libwebp cannot decode it");
    }
}

// Sorts the caller's vector in place and needs at least one time in it. For an even count it takes
// the upper of the two middle values: with 4 times, index 2, the third smallest.
double medianMs(std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) fail("usage: format_load_time FILE [REPEATS]");
    const char* path = argv[1];
    // Text that is not a number becomes 0 in atoi and is raised to 1, so the medians have a time
    // to work on.
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::vector<uint8_t> head = readWhole(path);
    void (*decode)(Span, std::vector<uint8_t>&) = nullptr;
    // The size tests come first so that no byte past the end is read.
    if (head.size() > 3 && head[0] == 0xFF && head[1] == 0xD8) decode = decodeJpeg;
    if (head.size() > 8 && head[0] == 0x89 && head[1] == 'P') decode = decodePng;
    if (head.size() > 12 && head[8] == 'W' && head[9] == 'E') decode = decodeWebp;
    if (decode == nullptr) fail("not a JPEG, PNG or WebP file");

    std::vector<double> ours, library;
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < repeats; ++i) {
        Image image;
        auto start = Clock::now();
        if (image.loadTrueColor(path) != 0) fail("loadTrueColor failed");
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

        // The buffer starts empty on each pass, so the library's time includes allocating it, and
        // also reading the file, as loadTrueColor is given only a path.
        std::vector<uint8_t> rgb;
        start = Clock::now();
        const std::vector<uint8_t> bytes = readWhole(path);
        if (bytes.empty()) fail("cannot read it");
        decode(bytes, rgb);
        library.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("%.2f %.2f\n", medianMs(ours), medianMs(library));
    return 0;
}
