// Every loader of Image is the same few steps: read the file, decode it, apply the loader's
// rule, and replace the picture whole, only when all of that succeeded.
#include <algorithm>
#include <array>
#include <memory>
#include <new>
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
#include "image/quantize/color_quantize.h"

namespace {

LoadFailure failureOf(LoadError error, const char* format = "") { return LoadFailure{error, format, "", 0, 0, 0}; }

// The open file as the BMP reader's source of pixel bytes; the reason of a failed read stays here.
struct FileSource {
    const PictureFile& file;
    LoadFailure failure;

    static bool read(void* context, uint64_t offset, std::span<uint8_t> out) {
        FileSource& source = *static_cast<FileSource*>(context);
        return source.file.readAt(offset, out, source.failure);
    }
};

// A format read through its library, which wants the whole file.
bool decodeWholeFile(const PictureFile& file, PictureFormat format, DecodedPicture& picture, LoadFailure& failure) {
    if (file.size() > kMaxFileBytes) {
        failure = failureOf(LoadError::fileTooLarge, pictureFormatName(format));
        return false;
    }
    const size_t size = static_cast<size_t>(file.size());
    // Not cleared: the read fills every byte, and clearing would be a whole extra pass.
    const std::unique_ptr<uint8_t[]> bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
    adviseHugePages(bytes.get(), size);
    if (!file.readAt(0, {bytes.get(), size}, failure)) return false;
    return decodePictureFormat(format, {bytes.get(), size}, DecodeLimits{loadPixelLimit()}, picture, failure);
}

// BMP: the headers first, checked against the file's size and the pixel limit, then only the
// pixel bytes they promise.
bool decodeBmpFile(const PictureFile& file, ByteSpan head, DecodedPicture& picture, RowFilter filter,
                   LoadFailure& failure) {
    const uint64_t limit = loadPixelLimit();
    BmpPlan plan;
    BmpStatus status = planBmp(head, file.size(), limit, plan);
    if (status == BmpStatus::ok) {
        FileSource source{file, {}};
        status = decodeBmpPixels(plan, BmpByteSource{FileSource::read, &source}, picture, filter);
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
bool decodeOpenFile(const PictureFile& file, DecodedPicture& picture, RowFilter filter, LoadFailure& failure) {
    if (file.size() == 0) {
        failure = failureOf(LoadError::emptyFile);
        return false;
    }
    std::array<uint8_t, kBmpHeadBytes> headBytes;
    const ByteSpan head(headBytes.data(), static_cast<size_t>(std::min<uint64_t>(file.size(), headBytes.size())));
    if (!file.readAt(0, {headBytes.data(), head.size()}, failure)) return false;
    const PictureFormat format = sniffPictureFormat(head);
    if (format == PictureFormat::none) return decodeBmpFile(file, head, picture, filter, failure);
    if (!decodeWholeFile(file, format, picture, failure)) return false;
    if (filter.apply != nullptr) filter.apply(filter.context, picture.pixels.data(), picture.pixels.size());
    return true;
}

// Opens and decodes the named file. A file unsettled when opened (see PictureFile) is read again
// once its times are safely old; if it was written again meanwhile, it is still being written,
// and the load fails rather than wait for it.
bool readAndDecode(const char* fileName, DecodedPicture& picture, RowFilter filter, LoadFailure& failure) {
    const std::chrono::nanoseconds settleTime = loadSettleTime();
    for (int attempt = 1;; ++attempt) {
        PictureFile file;
        if (!file.open(fileName, failure)) return false;
        {
            DecodedPicture read;
            const bool decoded = decodeOpenFile(file, read, filter, failure);
            // A change during the read explains whatever else went wrong.
            if (!file.unchangedSinceOpen(failure)) return false;
            if (!decoded) return false;
            if (file.settledWhenOpened(settleTime)) {
                picture = std::move(read);
                return true;
            }
        }
        if (attempt == 2) {
            failure = failureOf(LoadError::changedWhileRead);
            return false;
        }
        file.waitUntilSettled(settleTime);
    }
}

// Reads and decodes the named file, handing each decoded row of a BMP to filter (the other
// formats' rows are filtered after decoding). Returns false on any failure (missing,
// unreadable, cut off, unsupported, too large, changed, out of memory) and records why.
bool readPictureFile(const char* fileName, DecodedPicture& picture, RowFilter filter = {}) {
    LoadFailure failure;
    try {
        if (readAndDecode(fileName, picture, filter, failure)) return true;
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
// The rule runs on each row as soon as it is decoded; pass a lambda, not a function pointer,
// so that it is inlined into the row loop.
template <typename Rule>
int loadWithRule(Image& image, const char* fileName, Rule rule) {
    const auto applyRule = [](void* context, Pixel* row, size_t count) {
        const Rule& ruleOfRow = *static_cast<const Rule*>(context);
        for (size_t i = 0; i < count; ++i) row[i] = ruleOfRow(row[i]);
    };
    DecodedPicture picture;
    if (!readPictureFile(fileName, picture, RowFilter{applyRule, &rule})) return -1;
    commitPicture(image, std::move(picture));
    return 0;
}

}  // namespace

// Colors as decoded need no pass of their own.
int Image::loadTrueColor(const char* fileName) {
    DecodedPicture picture;
    if (!readPictureFile(fileName, picture)) return -1;
    commitPicture(*this, std::move(picture));
    return 0;
}

int Image::loadReduced(const char* fileName) {
    return loadWithRule(*this, fileName, [](Pixel color) { return reduceColor(color); });
}

int Image::loadReddened(const char* fileName) {
    return loadWithRule(*this, fileName, [](Pixel color) { return reddenColor(color); });
}

int Image::loadPalette(const char* fileName) {
    DecodedPicture picture;
    if (!readPictureFile(fileName, picture)) return -1;
    if (!picture.paletted) {
        setLastLoadFailure(failureOf(LoadError::noPalette));
        return -1;
    }
    commitPicture(*this, std::move(picture));
    return 0;
}

int Image::loadAdaptive(const char* fileName, int colorCount) {
    if (colorCount < kMinPaletteColors || colorCount > kMaxPaletteColors) {
        setLastLoadFailure(failureOf(LoadError::badColorCount));
        return -1;
    }
    DecodedPicture picture;
    if (!readPictureFile(fileName, picture)) return -1;
    try {
        if (!quantizeColors(picture.pixels, colorCount)) {
            setLastLoadFailure(LoadFailure{LoadError::tooManyPixels, "", "", static_cast<uint64_t>(picture.width),
                                           static_cast<uint64_t>(picture.height), kMaxPixelCount});
            return -1;
        }
    } catch (const std::bad_alloc&) {
        setLastLoadFailure(failureOf(LoadError::outOfMemory));
        return -1;
    }
    commitPicture(*this, std::move(picture));
    return 0;
}
