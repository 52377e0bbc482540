// TIFF through libtiff: the first page, read strip by strip with TIFFReadEncodedStrip and
// turned into pixels here, so that alpha is composited exactly and every orientation is turned
// (TIFFReadRGBAImage premultiplies alpha and does not turn orientations 5-8).
//
// [X] RGB, RGBA, grey and grey with alpha of 8 or 16 bits; grey and palette of 1, 2, 4 or 8 bits
// [X] uncompressed, LZW, Deflate, PackBits, with or without a predictor; strips or tiles
// [X] every orientation tag
// [X] alpha, straight or premultiplied, composited over white, or kept (straight) where asked
// [ ] separate planes, floating-point samples, CMYK, YCbCr, JPEG and CCITT compression are
//     refused
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "image/formats/format_decoders.h"
#include "image/formats/over_white.h"
#include "image/formats/picture_size.h"
#include "image/formats/sample_depth.h"
#include "image/formats/upright_rows.h"

namespace colorquant {

namespace {

// Uncompressed, a byte holds at most 8 pixels (1 bit each). PackBits repeats a byte at most 64
// times per byte; LZW and Deflate expand a byte at most about 2700 and 1032 times.
constexpr uint64_t kRawPixelsPerByte = 8;
constexpr uint64_t kPackBitsPixelsPerByte = 1024;
constexpr uint64_t kCodedPixelsPerByte = uint64_t{1} << 15;

// The bytes libtiff reads: a file held in memory, or (data null) the file itself, read where
// libtiff seeks.
struct TiffSource {
    const uint8_t* data;
    uint64_t size;
    uint64_t offset;
    bool ranOut;
    std::string message;  // libtiff's first error
    const FileBytesReader* file = nullptr;
    Failure readFailure{};
    bool readFailed = false;
};

tmsize_t readFromSpan(thandle_t handle, void* out, tmsize_t count) {
    auto* source = static_cast<TiffSource*>(handle);
    if (count <= 0) return 0;
    const uint64_t left = source->offset < source->size ? source->size - source->offset : 0;
    const uint64_t given = std::min<uint64_t>(static_cast<uint64_t>(count), left);
    if (given < static_cast<uint64_t>(count)) source->ranOut = true;
    if (given > 0 && source->file != nullptr) {
        source->readFailure = (*source->file)(source->offset, {static_cast<uint8_t*>(out), static_cast<size_t>(given)});
        if (source->readFailure.failed()) {
            source->readFailed = true;
            return -1;
        }
    } else if (given > 0) {
        std::memcpy(out, source->data + source->offset, given);
    }
    source->offset += given;
    return static_cast<tmsize_t>(given);
}

tmsize_t refuseWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekInSpan(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = source->offset;
    if (whence == SEEK_END) base = source->size;
    source->offset = base + offset;
    return source->offset;
}

int closeNothing(thandle_t) { return 0; }

toff_t spanSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }

int noMapping(thandle_t, void**, toff_t*) { return 0; }

void noUnmapping(thandle_t, void*, toff_t) {}

int onTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* source = static_cast<TiffSource*>(user);
    if (source->message.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        source->message = text;
        (void)module;
    }
    return 1;
}

int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffReader {
public:
    TiffReader(TiffSource& source, tmsize_t maxAllocation) {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) throw std::bad_alloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, onTiffError, &source);
        TIFFOpenOptionsSetWarningHandlerExtR(options, onTiffWarning, &source);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxAllocation);
        tiff_ = TIFFClientOpenExt("TIFF", "rm", &source, readFromSpan, refuseWrite, seekInSpan, closeNothing, spanSize,
                                  noMapping, noUnmapping, options);
        TIFFOpenOptionsFree(options);
    }
    ~TiffReader() {
        if (tiff_ != nullptr) TIFFClose(tiff_);
    }
    TiffReader(const TiffReader&) = delete;
    TiffReader& operator=(const TiffReader&) = delete;
    TIFF* get() const { return tiff_; }

private:
    TIFF* tiff_ = nullptr;
};

enum class AlphaKind : uint8_t { none, straight, premultiplied };

struct TiffLayout {
    uint32_t width;
    uint32_t height;
    uint16_t bits;
    uint16_t samples;
    uint16_t photometric;
    AlphaKind alpha;
    Pixel palette[256];
};

Failure unsupported(const std::string& what) { return Failure::unsupported("TIFF", what); }

Failure damaged(const char* what) { return Failure::damaged("TIFF", what); }

const char* compressionName(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4: return "CCITT fax compression";
        case COMPRESSION_OJPEG:
        case COMPRESSION_JPEG: return "JPEG compression";
        default: return nullptr;
    }
}

// Fills layout from the tags of the first page, or says which variant it is that is not read.
Failure readTiffLayout(TIFF* tiff, TiffLayout& layout, uint16_t& compression) {
    uint16_t planar = PLANARCONFIG_CONTIG, sampleFormat = SAMPLEFORMAT_UINT;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric)) {
        return damaged("no width, height or color kind");
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);

    if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW && compression != COMPRESSION_ADOBE_DEFLATE &&
        compression != COMPRESSION_DEFLATE && compression != COMPRESSION_PACKBITS) {
        const char* name = compressionName(compression);
        return unsupported(name != nullptr ? name : "compression " + std::to_string(compression));
    }
    if (layout.samples > 1 && planar != PLANARCONFIG_CONTIG) return unsupported("separate planes");
    if (sampleFormat != SAMPLEFORMAT_UINT) return unsupported("samples not unsigned integers");

    unsigned colorSamples = 0;
    switch (layout.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_PALETTE: colorSamples = 1; break;
        case PHOTOMETRIC_RGB: colorSamples = 3; break;
        case PHOTOMETRIC_SEPARATED: return unsupported("CMYK");
        case PHOTOMETRIC_YCBCR: return unsupported("YCbCr");
        default: return unsupported("color kind " + std::to_string(layout.photometric));
    }
    if (layout.samples < colorSamples || layout.samples > 4) return damaged("bad samples per pixel");
    // Like libtiff's RGBA reader: an extra sample marked unspecified is alpha only beside RGB.
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    const uint16_t firstExtra = extraCount > 0 && extraKinds != nullptr ? extraKinds[0] : EXTRASAMPLE_UNSPECIFIED;
    layout.alpha = AlphaKind::none;
    if (layout.samples > colorSamples && layout.photometric != PHOTOMETRIC_PALETTE) {
        if (firstExtra == EXTRASAMPLE_UNASSALPHA) layout.alpha = AlphaKind::straight;
        if (firstExtra == EXTRASAMPLE_ASSOCALPHA || (firstExtra == EXTRASAMPLE_UNSPECIFIED && layout.samples > 3)) {
            layout.alpha = AlphaKind::premultiplied;
        }
    }
    const bool indexed = layout.samples == 1 && layout.photometric != PHOTOMETRIC_RGB;
    const bool lowBits = layout.bits == 1 || layout.bits == 2 || layout.bits == 4;
    const bool bitsRead = layout.bits == 8 || (indexed && lowBits) ||
                          (layout.bits == 16 && layout.photometric != PHOTOMETRIC_PALETTE);
    if (!bitsRead) return unsupported(std::to_string(layout.bits) + "-bit samples");

    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || red == nullptr || green == nullptr ||
            blue == nullptr) {
            return damaged("no color map");
        }
        const size_t entries = size_t{1} << layout.bits;
        // Old writers stored 8-bit maps; like libtiff, take a map with no value above 255 as one.
        bool sixteenBit = false;
        for (size_t i = 0; i < entries; ++i) sixteenBit = sixteenBit || red[i] > 255 || green[i] > 255 || blue[i] > 255;
        const unsigned shift = sixteenBit ? 8 : 0;
        for (size_t i = 0; i < entries; ++i) {
            layout.palette[i].red = static_cast<uint8_t>(red[i] >> shift);
            layout.palette[i].green = static_cast<uint8_t>(green[i] >> shift);
            layout.palette[i].blue = static_cast<uint8_t>(blue[i] >> shift);
        }
    }
    return {};
}

inline uint8_t alphaOverWhite(unsigned value, unsigned alpha, AlphaKind kind) {
    if (kind == AlphaKind::straight) return channelOverWhite(value, alpha);
    // Premultiplied: the value already holds c * alpha / 255.
    return static_cast<uint8_t>(std::min(255u, value + 255 - alpha));
}

// The straight value, as the kept alpha wants it.
inline uint8_t straightValue(unsigned value, unsigned alpha, AlphaKind kind) {
    if (kind == AlphaKind::straight) return static_cast<uint8_t>(value);
    if (alpha == 0) return 0;
    return static_cast<uint8_t>(std::min(255u, (value * 255 + alpha / 2) / alpha));
}

// Sample index of a row of 8- or 16-bit samples (16-bit ones in the machine's order, as
// libtiff hands them back), as 8 bits.
inline unsigned sampleOf(const uint8_t* row, size_t index, unsigned bits) {
    if (bits == 8) return row[index];
    uint16_t value = 0;
    std::memcpy(&value, row + index * 2, 2);
    return eightBitOf16(value);
}

// A stored row to pixels; alpha composited over white, or kept in alphaOut where it is not null.
void tiffRowToPixels(const uint8_t* in, Pixel* out, uint8_t* alphaOut, uint32_t width, const TiffLayout& layout) {
    const bool inverted = layout.photometric == PHOTOMETRIC_MINISWHITE;
    const unsigned bits = layout.bits;
    if (bits < 8 || layout.photometric == PHOTOMETRIC_PALETTE) {
        const unsigned mask = (1u << bits) - 1;
        const unsigned scale = 255 / mask;
        for (uint32_t x = 0; x < width; ++x) {
            const size_t bit = size_t{x} * bits;
            const unsigned value = (unsigned{in[bit / 8]} >> (8 - bits - bit % 8)) & mask;
            if (layout.photometric == PHOTOMETRIC_PALETTE) {
                out[x] = layout.palette[value];
            } else {
                const auto grey = static_cast<uint8_t>(inverted ? 255 - value * scale : value * scale);
                out[x] = Pixel(grey, grey, grey);
            }
        }
        return;
    }
    const bool grey = layout.photometric != PHOTOMETRIC_RGB;
    for (uint32_t x = 0; x < width; ++x) {
        const size_t first = size_t{x} * layout.samples;
        unsigned red = sampleOf(in, first, bits);
        unsigned green = grey ? red : sampleOf(in, first + 1, bits);
        unsigned blue = grey ? red : sampleOf(in, first + 2, bits);
        if (inverted) red = green = blue = 255 - red;
        if (layout.alpha != AlphaKind::none && alphaOut != nullptr) {
            const unsigned alpha = sampleOf(in, first + (grey ? 1 : 3), bits);
            alphaOut[x] = static_cast<uint8_t>(alpha);
            red = straightValue(red, alpha, layout.alpha);
            green = straightValue(green, alpha, layout.alpha);
            blue = straightValue(blue, alpha, layout.alpha);
        } else if (layout.alpha != AlphaKind::none) {
            const unsigned alpha = sampleOf(in, first + (grey ? 1 : 3), bits);
            red = alphaOverWhite(red, alpha, layout.alpha);
            green = alphaOverWhite(green, alpha, layout.alpha);
            blue = alphaOverWhite(blue, alpha, layout.alpha);
        }
        out[x] = Pixel(static_cast<uint8_t>(blue), static_cast<uint8_t>(green), static_cast<uint8_t>(red));
    }
}

Failure tiffFailure(const TiffSource& source) {
    if (source.readFailed) return source.readFailure;
    if (source.ranOut) return Failure::truncated("TIFF");
    // libtiff's words where its allocator failed: "Out of memory", "No space for strip buffer".
    const std::string& m = source.message;
    if (m.find("ut of memory") != std::string::npos || m.find("No space") != std::string::npos ||
        m.find("annot allocate") != std::string::npos) {
        return Failure::outOfMemory("TIFF");
    }
    return Failure::damaged("TIFF", source.message.empty() ? "bad data" : source.message);
}

uint64_t pixelsPerByte(uint16_t compression) {
    if (compression == COMPRESSION_NONE) return kRawPixelsPerByte;
    if (compression == COMPRESSION_PACKBITS) return kPackBitsPixelsPerByte;
    return kCodedPixelsPerByte;
}

// Strip or tile number index lies within the file; a reader that goes past its end would fail
// with libtiff's words for a read error, while the file is simply cut short.
bool stripInFile(TIFF* tiff, uint32_t index, size_t fileSize) {
    const uint64_t offset = TIFFGetStrileOffset(tiff, index);
    const uint64_t end = offset + TIFFGetStrileByteCount(tiff, index);
    return end >= offset && end <= fileSize;
}

Failure cutShort() { return Failure::truncated("TIFF"); }

// The most bytes one stored byte can decode to: PackBits repeats a byte 128 times for two,
// Deflate makes at most 258 bytes of 2 bits, and an LZW code of 12 bits stands for at most
// 4096 bytes.
uint64_t decodedBytesPerByte(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;
        case COMPRESSION_LZW: return 2731;
        default: return 1032;
    }
}

// How the picture is cut into strips or tiles, checked against the bytes each of them holds
// before any pixel memory is taken: a header that promises a 2 GiB tile in 2 kB of codes is
// refused at once, not after the tile's buffer is cleared.
struct TiffPieces {
    bool tiled;
    uint32_t pieceWidth;   // the picture's width for strips
    uint32_t pieceHeight;  // rows per strip
    uint64_t rowBytes;     // of one row of a piece
};

Failure pieceTooSmall(const char* kind, uint32_t index, uint64_t stored, uint64_t decoded) {
    return Failure::damaged("TIFF", std::string(kind) + " " + std::to_string(index) + " of " + std::to_string(stored) +
                           " bytes cannot hold " + std::to_string(decoded) + " bytes of pixels");
}

Failure planPieces(TIFF* tiff, const TiffLayout& layout, uint16_t compression, TiffPieces& pieces) {
    pieces.tiled = TIFFIsTiled(tiff) != 0;
    if (pieces.tiled) {
        if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &pieces.pieceWidth) ||
            !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &pieces.pieceHeight) || pieces.pieceWidth == 0 ||
            pieces.pieceHeight == 0) {
            return damaged("no tile size");
        }
        // Tiles may stand out of the picture, but not by much: their buffer is taken whole.
        const uint64_t tilePixels = uint64_t{pieces.pieceWidth} * pieces.pieceHeight;
        if (tilePixels > 4 * uint64_t{layout.width} * layout.height + (uint64_t{1} << 16)) {
            return damaged("tiles far larger than the picture");
        }
    } else {
        pieces.pieceWidth = layout.width;
        pieces.pieceHeight = layout.height;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &pieces.pieceHeight);
        pieces.pieceHeight = std::clamp<uint32_t>(pieces.pieceHeight, 1, layout.height);
    }
    pieces.rowBytes = (uint64_t{pieces.pieceWidth} * layout.samples * layout.bits + 7) / 8;
    const uint64_t across = pieces.tiled ? (uint64_t{layout.width} - 1) / pieces.pieceWidth + 1 : 1;
    const uint64_t down = (uint64_t{layout.height} - 1) / pieces.pieceHeight + 1;
    const uint64_t count = pieces.tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    if (count < across * down) return damaged(pieces.tiled ? "too few tiles" : "too few strips");
    const uint64_t perByte = decodedBytesPerByte(compression);
    for (uint64_t index = 0; index < across * down; ++index) {
        const uint64_t top = index / across * pieces.pieceHeight;
        // A whole tile is decoded even where it stands out of the picture; a strip, its rows.
        const uint64_t rows = pieces.tiled ? pieces.pieceHeight : std::min<uint64_t>(pieces.pieceHeight, layout.height - top);
        const uint64_t decoded = pieces.rowBytes * rows;
        const uint64_t stored = TIFFGetStrileByteCount(tiff, static_cast<uint32_t>(index));
        if (decoded > stored * perByte + 1024) {
            return pieceTooSmall(pieces.tiled ? "tile" : "strip", static_cast<uint32_t>(index), stored, decoded);
        }
    }
    return {};
}

// libtiff's decoders name the strip they read, which for a tile is none: "Strip 4294967295".
Failure tileFailure(const TiffSource& source, uint32_t index) {
    Failure failure = tiffFailure(source);
    const std::string noStrip = "Strip 4294967295";
    if (const size_t at = failure.detail.find(noStrip); at != std::string::npos) {
        failure.detail.replace(at, noStrip.size(), "tile " + std::to_string(index));
    } else if (failure.kind == FailureKind::damaged) {
        failure.detail = "tile " + std::to_string(index) + ": " + failure.detail;
    }
    return failure;
}

// Strips of up to kWholeStripBytes decoded are read whole, each in one call; larger ones row by
// row, libtiff reading their codes a little at a time, so that no buffer of a whole strip of a
// huge picture (one strip of 2 GB, say) is taken.
constexpr uint64_t kWholeStripBytes = uint64_t{8} << 20;

Failure readStrips(TIFF* tiff, const TiffSource& source, const TiffLayout& layout, const TiffPieces& pieces,
                   UprightRows& rows) {
    const uint64_t rowBytes = pieces.rowBytes;
    const bool whole = rowBytes * pieces.pieceHeight <= kWholeStripBytes;
    std::vector<uint8_t> buffer(static_cast<size_t>(whole ? rowBytes * pieces.pieceHeight : rowBytes));
    for (uint32_t first = 0, index = 0; first < layout.height; first += pieces.pieceHeight, ++index) {
        const uint32_t count = std::min(pieces.pieceHeight, layout.height - first);
        if (!stripInFile(tiff, index, source.size)) return cutShort();
        if (whole) {
            const auto wanted = static_cast<tmsize_t>(rowBytes * count);
            if (TIFFReadEncodedStrip(tiff, index, buffer.data(), wanted) != wanted) return tiffFailure(source);
        }
        for (uint32_t y = 0; y < count; ++y) {
            const uint8_t* row = buffer.data() + (whole ? rowBytes * y : 0);
            if (!whole && TIFFReadScanline(tiff, buffer.data(), first + y, 0) != 1) return tiffFailure(source);
            const auto at = static_cast<int32_t>(first + y);
            tiffRowToPixels(row, rows.storedRow(at), rows.storedAlphaRow(at), layout.width, layout);
        }
    }
    return {};
}

Failure readTiles(TIFF* tiff, const TiffSource& source, const TiffLayout& layout, const TiffPieces& pieces,
                  UprightRows& rows) {
    const uint32_t tileWidth = pieces.pieceWidth;
    const uint32_t tileHeight = pieces.pieceHeight;
    const uint64_t tileBytes = pieces.rowBytes * tileHeight;
    std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
    for (uint32_t top = 0; top < layout.height; top += tileHeight) {
        for (uint32_t left = 0; left < layout.width; left += tileWidth) {
            const uint32_t index = TIFFComputeTile(tiff, left, top, 0, 0);
            if (!stripInFile(tiff, index, source.size)) return cutShort();
            const auto wanted = static_cast<tmsize_t>(tileBytes);
            if (TIFFReadEncodedTile(tiff, index, tile.data(), wanted) != wanted) return tileFailure(source, index);
            const uint32_t count = std::min(tileHeight, layout.height - top);
            const uint32_t across = std::min(tileWidth, layout.width - left);
            for (uint32_t y = 0; y < count; ++y) {
                const auto row = static_cast<int32_t>(top + y);
                uint8_t* alpha = rows.storedAlphaRow(row);
                tiffRowToPixels(tile.data() + pieces.rowBytes * y, rows.storedRow(row) + left,
                                alpha != nullptr ? alpha + left : nullptr, across, layout);
            }
        }
    }
    return {};
}

}  // namespace

static Failure decodeTiffFrom(TiffSource& source, const DecodeLimits& limits, DecodedPicture& out) {
    // No buffer libtiff needs is larger than a strip of the largest picture allowed, 4 bytes a pixel.
    const uint64_t maxAllocation = std::min(limits.maxPixels, kMaxPixelCount) * 4 + (uint64_t{1} << 20);
    TiffReader reader(source, static_cast<tmsize_t>(maxAllocation));
    TIFF* tiff = reader.get();
    if (tiff == nullptr) return tiffFailure(source);
    TiffLayout layout{};
    uint16_t compression = COMPRESSION_NONE;
    Failure failure = readTiffLayout(tiff, layout, compression);
    if (failure.failed()) return failure;
    failure = checkPictureSize(layout.width, layout.height, source.size, pixelsPerByte(compression), limits, "TIFF");
    if (failure.failed()) return failure;
    TiffPieces pieces{};
    failure = planPieces(tiff, layout, compression, pieces);
    if (failure.failed()) return failure;
    uint16_t orientationTag = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientationTag);

    UprightRows rows(static_cast<int32_t>(layout.width), static_cast<int32_t>(layout.height),
                     orientationFromTag(orientationTag), limits.keepAlpha && layout.alpha != AlphaKind::none);
    failure = pieces.tiled ? readTiles(tiff, source, layout, pieces, rows)
                           : readStrips(tiff, source, layout, pieces, rows);
    if (failure.failed()) return failure;
    DecodedPicture picture;
    rows.finish(picture);
    picture.paletted = layout.photometric == PHOTOMETRIC_PALETTE;
    out = std::move(picture);
    return {};
}

Failure decodeTiff(FileSpan file, const DecodeLimits& limits, DecodedPicture& out) {
    TiffSource source{file.data(), file.size(), 0, false, {}};
    return decodeTiffFrom(source, limits, out);
}

Failure decodeTiffFile(uint64_t fileSize, const FileBytesReader& read, const DecodeLimits& limits, DecodedPicture& out) {
    try {
        TiffSource source{nullptr, fileSize, 0, false, {}, &read};
        return decodeTiffFrom(source, limits, out);
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory("TIFF");
    }
}

}  // namespace colorquant
