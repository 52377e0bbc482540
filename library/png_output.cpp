// The library's PNG output: the checks of the caller's picture, then the png_write layer, and
// its failures told as the library's errors with the system's words.
#include <new>
#include <string>
#include <vector>

#include "colorquant/picture_file.h"
#include "image/pixel_limit.h"
#include "image/png_write/indexed_png.h"
#include "image/png_write/true_color_png.h"
#include "image/png_write/unfinished_files.h"
#include "image/png_write/whole_file.h"
#include "library/failure_error.h"
#include "library/picture_rows.h"

namespace colorquant {

namespace {

// The words are optional: with a null why the text is dropped, and the caller learns of the
// failure from the returned Error alone.
void tell(std::string* why, std::string text) {
    if (why != nullptr) *why = std::move(text);
}

// The cheap size checks come first, as the later ones rest on them: once the count is known to be
// at least 1 and equal to indices.size(), the scan has an index to read. The highest index found
// is then held against the palette: with 4 entries a highest of 3 passes, and 4 is refused.
Error checkResult(const Result& result) {
    if (result.width < 1 || result.height < 1) return Error::emptyResult;
    // Multiplied as 64-bit numbers, since 70000 x 70000 = 4,900,000,000 would not fit in 32 bits.
    // The test above has to come before, as a negative size would turn into a huge one in the
    // cast.
    const uint64_t count = uint64_t(result.width) * uint64_t(result.height);
    if (count > kMaxPixelCount) return Error::tooManyPixels;
    if (result.indices.size() != count) return Error::indexCountMismatch;
    if (result.palette.empty() || result.palette.size() > 256) return Error::badPaletteSize;
    uint8_t highest = 0;
    for (const uint8_t index : result.indices) highest = index > highest ? index : highest;
    if (highest >= result.palette.size()) return Error::indexPastPalette;
    return Error::none;
}

// A null path is the caller's mistake, told as the others are rather than thrown by the
// std::string the writer makes of it.
Error checkPath(const char* path, std::string* why) {
    if (path != nullptr) return Error::none;
    tell(why, errorText(Error::noPath));
    return Error::noPath;
}

// The failure's error, with its words where it has any: memory that runs out is told by the
// error alone.
Error told(const Failure& failure, std::string* why) {
    if (failure.kind != FailureKind::outOfMemory) tell(why, describeFailure(failure));
    return errorOf(failure);
}

// Can throw std::bad_alloc, so it is called from inside a try.
Error writeBytes(const char* path, const std::vector<uint8_t>& bytes, const WriteOptions& options, std::string* why) {
    const Failure failure = writeWholeFile(path, bytes, options.replaceExisting);
    if (!failure.failed()) return Error::none;
    return told(failure, why);
}

// A result refused by checkResult leaves why as it was; words are set only where the PNG layer
// itself fails. Can throw std::bad_alloc, which the public functions turn into an Error.
Error encodeChecked(const Result& result, std::vector<uint8_t>& png, std::string* why) {
    if (const Error error = checkResult(result); error != Error::none) return error;
    // Stops the build if one of the two types changes size without the other, as the copy below
    // names the four fields one by one.
    static_assert(sizeof(Rgba) == sizeof(PaletteEntry));
    std::vector<PaletteEntry> palette;
    palette.reserve(result.palette.size());
    for (const Rgba& entry : result.palette) palette.push_back(PaletteEntry{entry.r, entry.g, entry.b, entry.a});
    const IndexedRows rows{static_cast<uint32_t>(result.width), static_cast<uint32_t>(result.height), palette,
                           result.indices};
    if (const Failure failure = smallIndexedPngBytes(rows, png); failure.failed()) return told(failure, why);
    return Error::none;
}

}  // namespace

Error encodeIndexedPng(const Result& result, std::vector<uint8_t>& png) {
    try {
        return encodeChecked(result, png, nullptr);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
}

// The whole PNG is made in memory before writeBytes is reached, so a refused result or a failed
// encoding leaves any file at path untouched.
Error writeIndexedPng(const char* path, const Result& result, const WriteOptions& options, std::string* why) {
    if (const Error error = checkPath(path, why); error != Error::none) return error;
    try {
        std::vector<uint8_t> png;
        if (const Error error = encodeChecked(result, png, why); error != Error::none) return error;
        return writeBytes(path, png, options, why);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
}

// For bytes already encoded, such as those of encodeIndexedPng: only the path is checked here, and
// the bytes are passed on as they are.
Error writePngBytes(const char* path, const std::vector<uint8_t>& png, const WriteOptions& options, std::string* why) {
    if (const Error error = checkPath(path, why); error != Error::none) return error;
    try {
        return writeBytes(path, png, options, why);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
}

Error writeTrueColorPng(const char* path, const ImageRows& picture, const WriteOptions& options, std::string* why) {
    // The same checks as quantize's, so that a layout one refuses the other does not write.
    if (const Error error = checkPath(path, why); error != Error::none) return error;
    if (const Error error = checkRows(picture); error != Error::none) return error;
    const unsigned channels = picture.channels() == Channels::rgba ? 4u : 3u;
    // Signed, so that it can be negated for bottom-up rows.
    const auto step = static_cast<ptrdiff_t>(picture.stride());
    TrueColorRows rows{picture.pixels(), step, static_cast<uint32_t>(picture.width()),
                       static_cast<uint32_t>(picture.height()), channels};
    // pixels() points at the lowest row in memory, which is the bottom one here. With 3 rows and a
    // stride of 12 the top row starts at byte 24 and the step becomes -12, so the rows are read at
    // 24, 12 and 0.
    if (picture.rowOrder() == RowOrder::bottomUp) {
        rows.topRow = picture.pixels() + step * (picture.height() - 1);
        rows.rowStep = -step;
    }
    try {
        std::vector<uint8_t> png;
        if (const Failure failure = trueColorPngBytes(rows, png); failure.failed()) {
            return told(failure, why);
        }
        return writeBytes(path, png, options, why);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory;
    }
}

void removeUnfinishedWrites() noexcept { removeUnfinishedFiles(); }

}  // namespace colorquant
