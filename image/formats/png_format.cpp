// PNG through libpng. libpng reports errors by longjmp, so every call into it happens in a
// function that holds setjmp and nothing with a destructor; memory is taken between those calls.
//
// [X] every color type and bit depth, interlaced, palette with tRNS
// [X] 16-bit samples rounded to 8 bits (v * 255 / 65535), not truncated
// [X] a bad CRC in a critical chunk fails; damaged ancillary chunks are dropped
// [X] a file whose rows are complete loads without IEND
// [ ] gamma, color profiles and the background chunk are not applied
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "image/formats/format_decoders.h"
#include "image/formats/over_white.h"
#include "image/formats/picture_size.h"
#include "image/formats/sample_depth.h"
#include "image/formats/upright_rows.h"

namespace colorquant {

namespace {

// Deflate cannot expand one byte into more than 1032, and a byte of a 1-bit row holds 8
// pixels: no complete file holds more pixels per byte than this.
constexpr uint64_t kPngPixelsPerByte = 1032 * 8 * 2;

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t offset;
    bool ranOut;
    char message[128];
};

void readFromSpan(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->offset) {
        source->ranOut = true;
        png_error(png, "cut short");
    }
    std::memcpy(out, source->data + source->offset, count);
    source->offset += count;
}

void onPngError(png_structp png, png_const_charp message) {
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::strncpy(source->message, message, sizeof source->message - 1);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

struct PngHeader {
    png_uint_32 width;
    png_uint_32 height;
    int colorType;
    int interlace;
};

bool readPngHeader(png_structp png, png_infop info, PngHeader& header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    int bitDepth = 0;
    png_get_IHDR(png, info, &header.width, &header.height, &bitDepth, &header.colorType, &header.interlace,
                 nullptr, nullptr);
    return true;
}

struct PngLayout {
    size_t rowBytes;
    unsigned channels;  // 3 or 4 after the transforms
    unsigned bitDepth;  // 8 or 16
};

// Asks for RGB or RGBA samples of 8 or 16 bits, whatever the file stores.
bool choosePngTransforms(png_structp png, png_infop info, const PngHeader& header, PngLayout& layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Palette to RGB, grey below 8 bits to 8, tRNS to an alpha channel.
    png_set_expand(png);
    if ((header.colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if (header.interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout.rowBytes = png_get_rowbytes(png, info);
    layout.channels = png_get_channels(png, info);
    layout.bitDepth = png_get_bit_depth(png, info);
    return true;
}

// A big-endian 16-bit sample, as PNG stores it, to 8 bits.
inline unsigned sample16To8(const uint8_t* sample) { return eightBitOf16((unsigned{sample[0]} << 8) | sample[1]); }

void convertPngRow(const uint8_t* in, Pixel* out, size_t width, const PngLayout& layout) {
    if (layout.bitDepth == 8 && layout.channels == 3) {
        std::memcpy(static_cast<void*>(out), in, width * 3);
    } else if (layout.bitDepth == 8) {
        rgbaRowOverWhite(in, out, width);
    } else if (layout.channels == 3) {
        for (size_t x = 0; x < width; ++x, in += 6) {
            out[x].red = static_cast<uint8_t>(sample16To8(in));
            out[x].green = static_cast<uint8_t>(sample16To8(in + 2));
            out[x].blue = static_cast<uint8_t>(sample16To8(in + 4));
        }
    } else {
        for (size_t x = 0; x < width; ++x, in += 8) {
            out[x] = overWhite(sample16To8(in), sample16To8(in + 2), sample16To8(in + 4), sample16To8(in + 6));
        }
    }
}

// Rows one at a time through rowBuffer, straight into place.
bool readPngRows(png_structp png, png_bytep rowBuffer, UprightRows* rows, const PngHeader* header,
                 const PngLayout* layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (png_uint_32 y = 0; y < header->height; ++y) {
        png_read_row(png, rowBuffer, nullptr);
        convertPngRow(rowBuffer, rows->storedRow(static_cast<int32_t>(y)), header->width, *layout);
    }
    return true;
}

// An interlaced picture needs all its rows at hand while the passes fill them in.
bool readInterlacedPng(png_structp png, png_bytepp rowPointers) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rowPointers);
    return true;
}

uint32_t bigEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The first critical chunk (IHDR, PLTE, IDAT) starting at or after offset from whose CRC does
// not match, or "". libpng checks a chunk's CRC only after its data, so a damaged IDAT usually
// fails in zlib first: once a file has failed, this finds the real cause. After a success it
// checks the IDAT chunks libpng did not need.
std::string firstBadCriticalCrc(const PngSource& source, size_t from) {
    for (size_t at = 8; source.size - at >= 12;) {
        const uint32_t length = bigEndian32(source.data + at);
        // PNG chunks are at most 2^31 - 1 bytes long.
        if (length > 0x7FFFFFFF || length > source.size - at - 12) break;
        const uint8_t* type = source.data + at + 4;
        const std::string name(reinterpret_cast<const char*>(type), 4);
        if (name == "IEND") break;
        if (at >= from && (name == "IHDR" || name == "PLTE" || name == "IDAT")) {
            const uLong crc = crc32(crc32(0, nullptr, 0), type, static_cast<uInt>(length + 4));
            if (crc != bigEndian32(type + 4 + length)) return name;
        }
        at += size_t{length} + 12;
    }
    return "";
}

LoadFailure pngFailure(const PngSource& source) {
    if (const std::string chunk = firstBadCriticalCrc(source, 0); !chunk.empty()) {
        return LoadFailure{LoadError::damaged, "PNG", "CRC mismatch in " + chunk, 0, 0, 0};
    }
    if (source.ranOut) return LoadFailure{LoadError::truncated, "PNG", "", 0, 0, 0};
    // libpng names the chunk before its message: "IDAT: CRC error".
    const std::string message = source.message;
    const std::string crc = ": CRC error";
    if (message.size() > crc.size() && message.compare(message.size() - crc.size(), crc.size(), crc) == 0) {
        return LoadFailure{LoadError::damaged, "PNG", "CRC mismatch in " + message.substr(0, message.size() - crc.size()),
                           0, 0, 0};
    }
    return LoadFailure{LoadError::damaged, "PNG", message, 0, 0, 0};
}

class PngReadStruct {
public:
    explicit PngReadStruct(PngSource& source)
        : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, onPngError, onPngWarning)),
          info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr) {}
    ~PngReadStruct() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngReadStruct(const PngReadStruct&) = delete;
    PngReadStruct& operator=(const PngReadStruct&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_;
    png_infop info_;
};

}  // namespace

bool decodePng(FileSpan file, const DecodeLimits& limits, DecodedPicture& out, LoadFailure& failure) {
    PngSource source{file.data(), file.size(), 0, false, {}};
    PngReadStruct reader(source);
    if (reader.info() == nullptr) throw std::bad_alloc();
    png_structp png = reader.png();
    png_set_read_fn(png, &source, readFromSpan);
    // Errors for any bad CRC in a critical chunk; ancillary chunks with one are dropped.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_WARN_DISCARD);
    // Our own limit decides, with the reason we give, not libpng's default of a million a side.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);

    PngHeader header{};
    if (!readPngHeader(png, reader.info(), header)) {
        failure = pngFailure(source);
        return false;
    }
    if (!checkPictureSize(header.width, header.height, file.size(), kPngPixelsPerByte, limits, "PNG", failure)) {
        return false;
    }
    PngLayout layout{};
    if (!choosePngTransforms(png, reader.info(), header, layout)) {
        failure = pngFailure(source);
        return false;
    }
    const int32_t width = static_cast<int32_t>(header.width);
    const int32_t height = static_cast<int32_t>(header.height);
    UprightRows rows(width, height, Orientation::topLeft);
    bool ok = false;
    if (header.interlace == PNG_INTERLACE_NONE) {
        std::vector<png_byte> rowBuffer(layout.rowBytes);
        ok = readPngRows(png, rowBuffer.data(), &rows, &header, &layout);
    } else {
        std::vector<png_byte> all(layout.rowBytes * header.height);
        std::vector<png_bytep> rowPointers(header.height);
        for (size_t y = 0; y < header.height; ++y) rowPointers[y] = all.data() + y * layout.rowBytes;
        ok = readInterlacedPng(png, rowPointers.data());
        for (size_t y = 0; ok && y < header.height; ++y) {
            convertPngRow(rowPointers[y], rows.storedRow(static_cast<int32_t>(y)), header.width, layout);
        }
    }
    if (!ok) {
        failure = pngFailure(source);
        return false;
    }
    // The rows are complete: what follows them (IEND, text after the pixels) is not needed, but
    // a damaged IDAT among it still makes the file damaged.
    if (const std::string chunk = firstBadCriticalCrc(source, source.offset); !chunk.empty()) {
        failure = LoadFailure{LoadError::damaged, "PNG", "CRC mismatch in " + chunk, 0, 0, 0};
        return false;
    }
    DecodedPicture picture;
    rows.finish(picture);
    picture.paletted = header.colorType == PNG_COLOR_TYPE_PALETTE;
    out = std::move(picture);
    return true;
}

}  // namespace colorquant
