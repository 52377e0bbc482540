#include "image/picture_reading.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "image/bmp/bmp_alpha.h"
#include "image/bmp/bmp_decode.h"
#include "image/bmp/bmp_failure.h"
#include "image/formats/needed_bytes.h"
#include "image/formats/picture_formats.h"
#include "image/huge_pages.h"
#include "image/load_limits.h"
#include "image/picture_file.h"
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

// A format read through its library. TIFF, whose parts may lie anywhere, is read where libtiff
// seeks; the others in memory, as many of the file's first bytes as the format's structure says
// the decoder can need (see needed_bytes.h), so that a file of gigabytes whose header is broken,
// or that has anything appended, costs no more than its picture.
bool decodeWholeFile(const PictureFile& file, PictureFormat format, bool keepAlpha, DecodedPicture& picture,
                     LoadFailure& failure) {
    uint64_t needed = 0;
    const FileBytesReader read = [&file](uint64_t offset, std::span<uint8_t> out, LoadFailure& why) {
        return file.readAt(offset, out, why);
    };
    const DecodeLimits limits{loadPixelLimit(), keepAlpha};
    if (format == PictureFormat::tiff) return decodeTiffFile(file.size(), read, limits, picture, failure);
    if (!neededFileBytes(format, file.size(), read, needed, failure)) return false;
    if (needed > kMaxFileBytes) {
        failure = failureOf(LoadError::fileTooLarge, pictureFormatName(format));
        return false;
    }
    const size_t size = static_cast<size_t>(needed);
    // Not cleared: the read fills every byte, and clearing would be a whole extra pass.
    const std::unique_ptr<uint8_t[]> bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
    adviseHugePages(bytes.get(), size);
    if (!file.readAt(0, {bytes.get(), size}, failure)) return false;
    return decodePictureFormatInPlace(format, {bytes.get(), size}, limits, picture, failure);
}

// Whether a file of this format, with these first bytes, may store palette indices: JPEG, WebP,
// HEIC and AVIF never do, a PNG says so in its header. loadPalette refuses the others without
// decoding.
bool mayStorePalette(PictureFormat format, ByteSpan head) {
    if (format == PictureFormat::jpeg || format == PictureFormat::webp || format == PictureFormat::heic ||
        format == PictureFormat::avif) {
        return false;
    }
    // PNG: the color type is byte 25, in IHDR, which comes first.
    constexpr size_t kPngColorType = 25;
    if (format == PictureFormat::png && head.size() > kPngColorType && std::memcmp(head.data() + 12, "IHDR", 4) == 0) {
        return head[kPngColorType] == 3;
    }
    return true;
}

// BMP: the headers first, checked against the file's size and the pixel limit, then only the
// pixel bytes they promise.
bool decodeBmpFile(const PictureFile& file, ByteSpan head, DecodedPicture& picture, PixelRule rule, bool keepAlpha,
                   LoadFailure& failure) {
    const uint64_t limit = loadPixelLimit();
    BmpPlan plan;
    BmpStatus status = planBmp(head, file.size(), limit, plan);
    if (status == BmpStatus::ok) {
        FileSource source{file, {}, {}, UINT64_MAX};
        status = decodeBmpPixels(plan, BmpByteSource{FileSource::read, &source}, picture, rule, decodeThreads());
        if (status == BmpStatus::ok && keepAlpha) {
            status = decodeBmpAlpha(plan, BmpByteSource{FileSource::read, &source}, picture.alpha);
        }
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
bool decodeOpenFile(const PictureFile& file, DecodedPicture& picture, const PictureReading& request,
                    LoadFailure& failure) {
    if (file.size() == 0) {
        failure = failureOf(LoadError::emptyFile);
        return false;
    }
    std::array<uint8_t, kBmpHeadBytes> headBytes;
    const ByteSpan head(headBytes.data(), static_cast<size_t>(std::min<uint64_t>(file.size(), headBytes.size())));
    if (!file.readAt(0, {headBytes.data(), head.size()}, failure)) return false;
    const PictureFormat format = sniffPictureFormat(head);
    if (format == PictureFormat::none) return decodeBmpFile(file, head, picture, request.rule, request.keepAlpha, failure);
    if (request.wantPalette && !mayStorePalette(format, head)) {
        failure = failureOf(LoadError::noPalette);
        return false;
    }
    if (!decodeWholeFile(file, format, request.keepAlpha, picture, failure)) return false;
    applyPixelRule(picture.pixels.data(), picture.pixels.size(), request.rule);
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
bool readAndDecode(const char* fileName, DecodedPicture& picture, const PictureReading& request, LoadFailure& failure) {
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
        const bool decoded = decodeOpenFile(file, read, request, failure);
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

}  // namespace

bool readDecodedPicture(const char* fileName, DecodedPicture& picture, const PictureReading& request,
                        LoadFailure& failure) {
    try {
        return readAndDecode(fileName, picture, request, failure);
    } catch (const std::bad_alloc&) {
        failure = failureOf(LoadError::outOfMemory);
    }
    return false;
}

}  // namespace colorquant
