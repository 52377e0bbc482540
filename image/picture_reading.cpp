#include "image/picture_reading.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "image/bmp/bmp_alpha.h"
#include "image/bmp/bmp_decode.h"
#include "image/formats/needed_bytes.h"
#include "image/formats/picture_formats.h"
#include "image/huge_pages.h"
#include "image/load_limits.h"
#include "image/picture_file.h"
#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

// The open file as the BMP reader's source of pixel bytes, read from several threads at once.
struct FileSource {
    const PictureFile& file;

    static Failure read(void* context, uint64_t offset, std::span<uint8_t> out) {
        return static_cast<FileSource*>(context)->file.readAt(offset, out);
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
Failure decodeWholeFile(const PictureFile& file, PictureFormat format, bool keepAlpha, DecodedPicture& picture) {
    uint64_t needed = 0;
    const FileBytesReader read = [&file](uint64_t offset, std::span<uint8_t> out) { return file.readAt(offset, out); };
    const DecodeLimits limits{loadPixelLimit(), keepAlpha};
    if (format == PictureFormat::tiff) return decodeTiffFile(file.size(), read, limits, picture);
    if (Failure failure = neededFileBytes(format, file.size(), read, needed); failure.failed()) return failure;
    if (needed > kMaxFileBytes) return Failure::fileTooLarge(pictureFormatName(format));
    const size_t size = static_cast<size_t>(needed);
    // Not cleared: the read fills every byte, and clearing would be a whole extra pass.
    const std::unique_ptr<uint8_t[]> bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
    adviseHugePages(bytes.get(), size);
    if (Failure failure = file.readAt(0, {bytes.get(), size}); failure.failed()) return failure;
    return decodePictureFormatInPlace(format, {bytes.get(), size}, limits, picture);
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
Failure decodeBmpFile(const PictureFile& file, ByteSpan head, DecodedPicture& picture, PixelRule rule, bool keepAlpha) {
    const uint64_t limit = loadPixelLimit();
    BmpPlan plan;
    if (Failure failure = planBmp(head, file.size(), limit, plan); failure.failed()) return failure;
    FileSource fileSource{file};
    const BmpByteSource source{FileSource::read, &fileSource};
    if (Failure failure = decodeBmpPixels(plan, source, picture, rule, decodeThreads()); failure.failed()) {
        return failure;
    }
    return keepAlpha ? decodeBmpAlpha(plan, source, picture.alpha) : Failure{};
}

// One reading of an open file: its first bytes choose the format.
Failure decodeOpenFile(const PictureFile& file, DecodedPicture& picture, const PictureReading& request) {
    if (file.size() == 0) return Failure::emptyFile();
    std::array<uint8_t, kBmpHeadBytes> headBytes;
    const ByteSpan head(headBytes.data(), static_cast<size_t>(std::min<uint64_t>(file.size(), headBytes.size())));
    if (Failure failure = file.readAt(0, {headBytes.data(), head.size()}); failure.failed()) return failure;
    const PictureFormat format = sniffPictureFormat(head);
    if (format == PictureFormat::none) return decodeBmpFile(file, head, picture, request.rule, request.keepAlpha);
    if (request.wantPalette && !mayStorePalette(format, head)) return Failure::noPalette();
    if (Failure failure = decodeWholeFile(file, format, request.keepAlpha, picture); failure.failed()) return failure;
    applyPixelRule(picture.pixels.data(), picture.pixels.size(), request.rule);
    return {};
}

// A file still unsettled after this many readings is being written to all the time.
constexpr int kMaxReadings = 3;

// Opens and decodes the named file. A reading during which the file's size or modification time
// changed fails at once. One that began while the file was unsettled (see PictureFile), or
// during which only its change time moved (a rename over it, say: its bytes are in doubt, not
// known to be new), is done again on the same open file once its modification time is safely
// old, even if another file has taken its name meanwhile; if it was written again in the wait,
// it is still being written, and the load fails.
Failure readAndDecode(const char* fileName, DecodedPicture& picture, const PictureReading& request) {
    const std::chrono::nanoseconds settleTime = loadSettleTime();
    PictureFile file;
    if (Failure failure = file.open(fileName); failure.failed()) return failure;
    for (int reading = 1; reading <= kMaxReadings; ++reading) {
        if (reading > 1) {
            file.waitUntilSettled(settleTime);
            // Written again since the last reading began: it is being written now.
            PictureFile::Change since = PictureFile::Change::none;
            if (Failure failure = file.changeSinceStart(since); failure.failed()) return failure;
            if (since == PictureFile::Change::contents) return Failure::changedWhileRead();
            if (Failure failure = file.startReadingAgain(); failure.failed()) return failure;
        }
        DecodedPicture read;
        const Failure decoded = decodeOpenFile(file, read, request);
        PictureFile::Change change = PictureFile::Change::none;
        if (Failure failure = file.changeSinceStart(change); failure.failed()) return failure;
        // A change during the read explains whatever else went wrong.
        if (change == PictureFile::Change::contents) return Failure::changedWhileRead();
        if (change == PictureFile::Change::none) {
            if (decoded.failed()) return decoded;
            if (file.settledAtStart(settleTime)) {
                picture = std::move(read);
                return {};
            }
        }
    }
    return Failure::changedWhileRead();
}

}  // namespace

Failure readDecodedPicture(const char* fileName, DecodedPicture& picture, const PictureReading& request) {
    // Memory that runs out while the file is read or a BMP decoded ends here.
    try {
        return readAndDecode(fileName, picture, request);
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory();
    }
}

}  // namespace colorquant
