// Turns the bytes of a BMP file into colors, whatever its format, with a loader's per-pixel
// rule applied on the way. The headers come first, from the start of the file; the
// pixels are then asked for piece by piece, so that no more of a file is read than its headers
// promise and the reader never holds the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "image/bmp/bmp_formats.h"
#include "image/bmp/bmp_headers.h"
#include "image/bmp/bmp_layout.h"
#include "image/bmp/bmp_palette.h"
#include "image/decoded_picture.h"
#include "image/failure.h"
#include "image/pixel.h"
#include "image/pixel_limit.h"
#include "image/pixel_rules.h"

namespace colorquant {

// Where the pixel bytes come from: read fills out with the file's bytes from offset on, or says
// why it cannot deliver all of them. Bands of rows decoded on several threads (see BmpThreads)
// call it from each of them at once.
struct BmpByteSource {
    Failure (*read)(void* context, uint64_t offset, std::span<uint8_t> out) = nullptr;
    void* context = nullptr;
};

// The bytes from the start of a file that planBmp needs: the largest header, its masks and the
// largest palette end well before this.
inline constexpr size_t kBmpHeadBytes = 4096;

// Pixel rows are read in pieces of about this many bytes (and at least one row): large enough
// that each read costs little, small enough to stay in cache until its rows are decoded.
inline constexpr size_t kBmpChunkBytes = size_t{256} << 10;

// Large 24 and 32-bit pictures are cut into bands of whole rows of about this many bytes of the
// file, each read and converted on its own: enough bands to share among a few threads, few
// enough that each stays long compared with handing it out.
inline constexpr size_t kBmpBandBytes = size_t{2} << 20;

// Threads that may decode bands of rows at once. Without run (the default) the caller's thread
// decodes every band. Otherwise threadsFor(bands) says how many threads run would use for that
// many bands, and run(bands, work) calls work(band, thread) once for every band below bands,
// thread below maxThreads and never used by two calls at the same time, and returns once all
// are done, passing on an exception from work.
struct BmpThreads {
    size_t maxThreads = 1;
    std::function<size_t(size_t bands)> threadsFor;
    std::function<void(size_t bands, const std::function<void(size_t band, size_t thread)>& work)> run;
};

// What the headers say about a file, checked against its size and the pixel limit.
struct BmpPlan {
    BmpHeaders headers;  // as far as they were read, also when planning failed
    const BmpFormat* format = nullptr;
    BmpLayout layout;
    Palette palette;  // paletted formats only
};

// Plans the decoding of a file of fileSize bytes from its first min(fileSize, kBmpHeadBytes)
// bytes (head): headers, format, geometry and palette. No picture of more than maxPixels pixels
// is planned. A refusal says what is wrong with the file, with the numbers of its headers.
Failure planBmp(ByteSpan head, uint64_t fileSize, uint64_t maxPixels, BmpPlan& plan);

// Decodes the pixels of a planned file, reading them through source, and applies rule to every
// color: 24 and 32-bit rows in the pass that converts them, the others to each row once it is
// decoded, while it is in cache. Bands of 24 and 32-bit rows go to threads where there are
// several; the pixels are the same for any number. On failure out is left unchanged. Where
// source refused, the failure is its own: of several refused reads, the one nearest the file's
// start, so that it does not depend on which thread came first (some of the bands may then not
// have been read at all).
Failure decodeBmpPixels(const BmpPlan& plan, BmpByteSource source, DecodedPicture& out,
                        PixelRule rule = PixelRule::copy, const BmpThreads& threads = {});

// Both steps for a whole file held in memory.
Failure decodeBmp(ByteSpan file, DecodedPicture& out, PixelRule rule = PixelRule::copy,
                  uint64_t maxPixels = kMaxPixelCount);

}  // namespace colorquant
