// Reading a PNG against inflating its data: for each file, the medians of the reader
// (decodePictureFormat) on one thread and on two (in turn), of libdeflate's inflate of its IDAT
// alone, of the reader's libpng path, of zlib's inflate, and of libspng's whole decode to 8-bit
// RGB, the others on this thread (run it under taskset -c A,B for two processors):
//   png_read_bench [--repeats N] PICTURE.png...
#include <libdeflate.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "image/formats/format_decoders.h"
#include "image/formats/picture_formats.h"
#include "image/quantize/parallel_ranges.h"

using namespace colorquant;

namespace {

// Sorts the timings and returns the one at index size / 2: with 11 runs the sixth smallest, with 4
// the third, not an average of two. repeats must be at least 1, or there is no element to return.
double medianMilliseconds(int repeats, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// For readings gathered in alternation, which medianMilliseconds cannot collect itself. It sorts
// its own copy, so the caller's order stays; times must not be empty.
double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// PNG stores its numbers high byte first: 00 00 01 00 gives 256. The shifted bytes are widened
// first, since 128 or more shifted by 24 as an int would reach the sign bit.
uint32_t bigEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 11;
    int first = 1;
    // Recognized only as the first argument and with a value after it; otherwise it is taken as a
    // picture's path.
    if (argc > 2 && std::string(argv[1]) == "--repeats") {
        repeats = std::stoi(argv[2]);
        first = 3;
    }
    std::printf("| picture | pixels | reader ms | libdeflate inflate ms | reader / libdeflate | reader, 2 threads ms | 1 thread / 2 | libpng path ms | zlib inflate ms | libspng ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (int i = first; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        std::vector<uint8_t> stream;
        uint32_t width = 0, height = 0;
        // Chunks start after the 8-byte signature; each has a 4-byte length, a 4-byte type, its
        // data and a 4-byte checksum, so 12 bytes besides the data. A 13-byte IHDR at 8 puts the
        // next chunk at 33.
        for (size_t at = 8; at + 12 <= bytes.size();) {
            const uint32_t length = bigEndian32(bytes.data() + at);
            if (std::memcmp(bytes.data() + at + 4, "IHDR", 4) == 0) {
                width = bigEndian32(bytes.data() + at + 8);
                height = bigEndian32(bytes.data() + at + 12);
            }
            if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) {
                // One zlib stream may be split over several IDAT chunks, so their data is joined
                // in file order before inflating.
                stream.insert(stream.end(), bytes.begin() + static_cast<ptrdiff_t>(at + 8),
                              bytes.begin() + static_cast<ptrdiff_t>(at + 8 + length));
            }
            at += size_t{length} + 12;
        }
        // Room for rows of up to 16-bit RGBA.
        std::vector<uint8_t> rows(size_t{height} * (size_t{width} * 8 + 1));
        // One thread and two in turn, so that both see the same load of a shared machine.
        std::vector<double> oneThread, twoThreads;
        for (int r = 0; r < repeats; ++r) {
            for (const size_t threads : {size_t{1}, size_t{2}}) {
                setWorkerThreads(threads);
                (threads == 1 ? oneThread : twoThreads).push_back(medianMilliseconds(1, [&] {
                    DecodedPicture picture;
                    if (decodePictureFormat(PictureFormat::png, bytes, DecodeLimits{}, picture).failed()) std::abort();
                }));
            }
        }
        setWorkerThreads(0);
        const double reader = median(oneThread), readerOnTwo = median(twoThreads);
        const double throughLibpng = medianMilliseconds(repeats, [&] {
            DecodedPicture picture;
            Failure failure;
            if ((failure = decodePngThroughLibpng(bytes, DecodeLimits{}, picture)).failed()) std::abort();
        });
        // Allocated once outside the timed work, so that the runs measure inflating alone.
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        const double fast = medianMilliseconds(repeats, [&] {
            // Passing &out lets libdeflate accept a stream that fills less than the buffer, as
            // 8-bit RGB does: 10 pixels take 31 bytes a row where rows has room for 81. With a
            // null pointer a short result would be an error.
            size_t out = 0;
            if (libdeflate_zlib_decompress(decompressor, stream.data(), stream.size(), rows.data(), rows.size(), &out) !=
                LIBDEFLATE_SUCCESS) {
                std::abort();
            }
        });
        libdeflate_free_decompressor(decompressor);
        const double zlib = medianMilliseconds(repeats, [&] {
            // uncompress reads the room from size and writes back the length produced, so it is
            // set anew in each run.
            uLongf size = static_cast<uLongf>(rows.size());
            if (uncompress(rows.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) std::abort();
        });
        const double spng = medianMilliseconds(repeats, [&] {
            // A spng context decodes one image, so each run makes its own; the setup and the
            // output buffer with its zero fill count in the time.
            spng_ctx* context = spng_ctx_new(0);
            spng_set_png_buffer(context, bytes.data(), bytes.size());
            size_t size = 0;
            spng_decoded_image_size(context, SPNG_FMT_RGB8, &size);
            std::vector<uint8_t> out(size);
            if (spng_decode_image(context, out.data(), out.size(), SPNG_FMT_RGB8, 0) != 0) std::abort();
            spng_ctx_free(context);
        });
        std::printf("| %s | %u x %u | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", argv[i], width, height, reader,
                    fast, reader / fast, readerOnTwo, reader / readerOnTwo, throughLibpng, zlib, spng);
    }
    return 0;
}
