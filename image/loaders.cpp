// Every loader of Image is the same few steps: read the file, decode it, apply the loader's
// rule, and replace the picture whole, only when all of that succeeded.
#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "image/bmp/bmp_decode.h"
#include "image/bmp/bmp_failure.h"
#include "image/formats/picture_formats.h"
#include "image/huge_pages.h"
#include "image/image.h"
#include "image/load_failure.h"
#include "image/load_limits.h"
#include "image/picture_file.h"
#include "image/pixel_rules.h"
#include "image/quantize/error_diffusion.h"
#include "image/quantize/indexed_quantize.h"
#include "image/quantize/palette_view.h"
#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

LoadFailure failureOf(LoadError error, const char* format = "") { return LoadFailure{error, format, "", 0, 0, 0}; }

// The open file as the BMP reader's source of pixel bytes, read from several threads at once;
// the reason of a failed read stays here. Of several failed reads the one nearest the file's
// start gives the reason, so that it does not depend on which thread came first.
struct FileSource {
    const PictureFile& file;
    std::mutex lock;
    LoadFailure failure;
    uint64_t failedAt = UINT64_MAX;

    static bool read(void* context, uint64_t offset, std::span<uint8_t> out) {
        FileSource& source = *static_cast<FileSource*>(context);
        LoadFailure failure;
        if (source.file.readAt(offset, out, failure)) return true;
        const std::lock_guard hold(source.lock);
        if (offset < source.failedAt) {
            source.failure = std::move(failure);
            source.failedAt = offset;
        }
        return false;
    }
};

// Reading and converting rows is bound by memory more than by the processor: beyond a few
// threads more only share the same bandwidth.
constexpr size_t kMaxDecodeThreads = 8;

// The BMP reader's bands of rows on the quantizer's pool of threads.
BmpThreads decodeThreads() {
    return BmpThreads{
        kMaxDecodeThreads,
        [](size_t bands) { return workersFor(bands, 1, kMaxDecodeThreads); },
        [](size_t bands, const std::function<void(size_t, size_t)>& work) {
            forEachBlock(bands, 1, kMaxDecodeThreads, [&](size_t first, size_t last, size_t worker) {
                for (size_t band = first; band < last; ++band) work(band, worker);
            });
        },
    };
}

// A format read through its library, which wants the whole file.
bool decodeWholeFile(const PictureFile& file, PictureFormat format, DecodedPicture& picture, LoadFailure& failure) {
    if (file.size() > kMaxFileBytes) {
        failure = failureOf(LoadError::fileTooLarge, pictureFormatName(format));
        return false;
    }
    const size_t size = static_cast<size_t>(file.size());
    // A GIF's first frame, all that is read of it, often ends long before the file (later
    // frames, or anything appended): a growing start of the file is read until the frame is
    // whole, each try twice as long as the last, so that the decoding is done at most about
    // twice over and a file of gigabytes costs what its first frame does.
    constexpr size_t kFirstGifBytes = size_t{1} << 20;
    size_t read = format == PictureFormat::gif ? std::min(size, kFirstGifBytes) : size;
    for (;;) {
        // Not cleared: the read fills every byte, and clearing would be a whole extra pass.
        const std::unique_ptr<uint8_t[]> bytes = std::make_unique_for_overwrite<uint8_t[]>(read);
        adviseHugePages(bytes.get(), read);
        if (!file.readAt(0, {bytes.get(), read}, failure)) return false;
        if (decodePictureFormat(format, {bytes.get(), read}, DecodeLimits{loadPixelLimit()}, picture, failure)) return true;
        if (read == size || failure.error != LoadError::truncated) return false;
        read = size - read > read ? 2 * read : size;
    }
}

// Whether a file of this format, with these first bytes, may store palette indices: JPEG and
// WebP never do, a PNG says so in its header. loadPalette refuses the others without decoding.
bool mayStorePalette(PictureFormat format, ByteSpan head) {
    if (format == PictureFormat::jpeg || format == PictureFormat::webp) return false;
    // PNG: the color type is byte 25, in IHDR, which comes first.
    constexpr size_t kPngColorType = 25;
    if (format == PictureFormat::png && head.size() > kPngColorType && std::memcmp(head.data() + 12, "IHDR", 4) == 0) {
        return head[kPngColorType] == 3;
    }
    return true;
}

// BMP: the headers first, checked against the file's size and the pixel limit, then only the
// pixel bytes they promise.
bool decodeBmpFile(const PictureFile& file, ByteSpan head, DecodedPicture& picture, PixelRule rule,
                   LoadFailure& failure) {
    const uint64_t limit = loadPixelLimit();
    BmpPlan plan;
    BmpStatus status = planBmp(head, file.size(), limit, plan);
    if (status == BmpStatus::ok) {
        FileSource source{file, {}, {}, UINT64_MAX};
        status = decodeBmpPixels(plan, BmpByteSource{FileSource::read, &source}, picture, rule, decodeThreads());
        if (status == BmpStatus::readFailed) {
            failure = std::move(source.failure);
            return false;
        }
    }
    if (status == BmpStatus::ok) return true;
    failure = bmpLoadFailure(status, plan.headers, limit);
    return false;
}

// One reading of an open file: its first bytes choose the format.
bool decodeOpenFile(const PictureFile& file, DecodedPicture& picture, PixelRule rule, bool wantPalette,
                    LoadFailure& failure) {
    if (file.size() == 0) {
        failure = failureOf(LoadError::emptyFile);
        return false;
    }
    std::array<uint8_t, kBmpHeadBytes> headBytes;
    const ByteSpan head(headBytes.data(), static_cast<size_t>(std::min<uint64_t>(file.size(), headBytes.size())));
    if (!file.readAt(0, {headBytes.data(), head.size()}, failure)) return false;
    const PictureFormat format = sniffPictureFormat(head);
    if (format == PictureFormat::none) return decodeBmpFile(file, head, picture, rule, failure);
    if (wantPalette && !mayStorePalette(format, head)) {
        failure = failureOf(LoadError::noPalette);
        return false;
    }
    if (!decodeWholeFile(file, format, picture, failure)) return false;
    applyPixelRule(picture.pixels.data(), picture.pixels.size(), rule);
    return true;
}

// A file still unsettled after this many readings is being written to all the time.
constexpr int kMaxReadings = 3;

// Opens and decodes the named file. A reading during which the file's size or modification time
// changed fails at once. One that began while the file was unsettled (see PictureFile), or
// during which only its change time moved (a rename over it, say: its bytes are in doubt, not
// known to be new), is done again on the same open file once its modification time is safely
// old, even if another file has taken its name meanwhile; if it was written again in the wait,
// it is still being written, and the load fails.
bool readAndDecode(const char* fileName, DecodedPicture& picture, PixelRule rule, bool wantPalette, LoadFailure& failure) {
    const std::chrono::nanoseconds settleTime = loadSettleTime();
    PictureFile file;
    if (!file.open(fileName, failure)) return false;
    for (int reading = 1; reading <= kMaxReadings; ++reading) {
        if (reading > 1) {
            file.waitUntilSettled(settleTime);
            // Written again since the last reading began: it is being written now.
            const PictureFile::Change since = file.changeSinceStart(failure);
            if (since == PictureFile::Change::unknown) return false;
            if (since == PictureFile::Change::contents) {
                failure = failureOf(LoadError::changedWhileRead);
                return false;
            }
            if (!file.startReadingAgain(failure)) return false;
        }
        DecodedPicture read;
        const bool decoded = decodeOpenFile(file, read, rule, wantPalette, failure);
        const PictureFile::Change change = file.changeSinceStart(failure);
        if (change == PictureFile::Change::unknown) return false;
        // A change during the read explains whatever else went wrong.
        if (change == PictureFile::Change::contents) {
            failure = failureOf(LoadError::changedWhileRead);
            return false;
        }
        if (change == PictureFile::Change::none) {
            if (!decoded) return false;
            if (file.settledAtStart(settleTime)) {
                picture = std::move(read);
                return true;
            }
        }
    }
    failure = failureOf(LoadError::changedWhileRead);
    return false;
}

// Reads and decodes the named file and applies rule to every color (a BMP in its decoding
// pass, the other formats once decoded). Returns false on any failure (missing, unreadable,
// cut off, unsupported, too large, changed, out of memory) and records why.
bool readPictureFile(const char* fileName, DecodedPicture& picture, PixelRule rule = PixelRule::copy,
                     bool wantPalette = false) {
    LoadFailure failure;
    try {
        if (readAndDecode(fileName, picture, rule, wantPalette, failure)) return true;
    } catch (const std::bad_alloc&) {
        failure = failureOf(LoadError::outOfMemory);
    }
    setLastLoadFailure(std::move(failure));
    return false;
}

// Replaces the image's width, height and pixels together.
void commitPicture(Image& image, DecodedPicture&& picture) {
    clearLastLoadFailure();
    image.width = picture.width;
    image.height = picture.height;
    image.pixels = std::move(picture.pixels);
}

// Loads with a per-pixel rule applied to every decoded color; 0 or -1 as the loaders return.
int loadWithRule(Image& image, const char* fileName, PixelRule rule) {
    DecodedPicture picture;
    if (!readPictureFile(fileName, picture, rule)) return -1;
    commitPicture(image, std::move(picture));
    return 0;
}

}  // namespace

int Image::loadTrueColor(const char* fileName) { return loadWithRule(*this, fileName, PixelRule::copy); }

int Image::loadReduced(const char* fileName) { return loadWithRule(*this, fileName, PixelRule::reduce); }

int Image::loadReddened(const char* fileName) { return loadWithRule(*this, fileName, PixelRule::redden); }

int Image::loadPalette(const char* fileName) {
    DecodedPicture picture;
    if (!readPictureFile(fileName, picture, PixelRule::copy, true)) return -1;
    if (!picture.paletted) {
        setLastLoadFailure(failureOf(LoadError::noPalette));
        return -1;
    }
    commitPicture(*this, std::move(picture));
    return 0;
}

namespace {

// Loads with a step over the whole decoded picture, which replaces its pixels; 0 or -1 as the
// loaders return. The step returns false when it fails, having recorded why.
template <typename Step>
int loadWithPictureStep(Image& image, const char* fileName, Step step) {
    DecodedPicture picture;
    if (!readPictureFile(fileName, picture)) return -1;
    try {
        if (!step(picture)) return -1;
    } catch (const std::bad_alloc&) {
        setLastLoadFailure(failureOf(LoadError::outOfMemory));
        return -1;
    }
    commitPicture(image, std::move(picture));
    return 0;
}

// The quantizer's counts hold only so many pixels; the decoders' limit keeps every picture
// below it, so this is a second line of defence.
void recordTooManyToQuantize(const DecodedPicture& picture) {
    setLastLoadFailure(LoadFailure{LoadError::tooManyPixels, "", "", static_cast<uint64_t>(picture.width),
                                   static_cast<uint64_t>(picture.height), kMaxPixelCount});
}

// The library's path from pixels to palette and indices, and the picture made the view of the
// two. Image's rows go bottom up and its diffusion has always begun at row 0: the rows are
// handed over in memory order, so that both stay as they were.
int loadQuantized(Image& image, const char* fileName, int colorCount, bool dithered) {
    Options options;
    if (options.setColors(colorCount) != Error::none) {
        setLastLoadFailure(failureOf(LoadError::badColorCount));
        return -1;
    }
    options.setDithering(dithered);
    return loadWithPictureStep(image, fileName, [&options](DecodedPicture& picture) {
        std::vector<Pixel> palette;
        std::vector<uint8_t> indices;
        const Error error = quantizeIndexed(picture.pixels, picture.width, picture.height, options, palette, indices);
        if (error == Error::outOfMemory) throw std::bad_alloc();
        if (error != Error::none) {
            recordTooManyToQuantize(picture);
            return false;
        }
        paletteView(indices, palette, picture.pixels.data());
        return true;
    });
}

}  // namespace

int Image::loadAdaptive(const char* fileName, int colorCount) { return loadQuantized(*this, fileName, colorCount, false); }

int Image::loadDithered(const char* fileName, int colorCount) { return loadQuantized(*this, fileName, colorCount, true); }

int Image::loadReducedDithered(const char* fileName) {
    return loadWithPictureStep(*this, fileName, [](DecodedPicture& picture) {
        const std::vector<Pixel> grid = reducedGridColors();
        std::vector<uint8_t> indices;
        diffuseErrors(picture.pixels, picture.width, picture.height, grid, 1.f, indices);
        paletteView(indices, grid, picture.pixels.data());
        return true;
    });
}

}  // namespace colorquant
