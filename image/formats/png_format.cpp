// PNG through libpng. libpng reports errors by longjmp, so every call into it happens in a
// function that holds setjmp and nothing with a destructor; memory is taken between those calls.
//
// [X] every color type and bit depth, interlaced, palette with tRNS
// [X] alpha composited over white, or kept where asked
// [X] 16-bit samples rounded to 8 bits (v * 255 / 65535), not truncated
// [X] a bad CRC in a critical chunk fails; damaged ancillary chunks are dropped
// [X] a file whose rows are complete loads without IEND
// [X] a plainly laid out file inflated in one call by libdeflate, its rows unfiltered here;
//     anything else through libpng, which gives the same pixels and the reasons
// [ ] gamma, color profiles and the background chunk are not applied
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/formats/format_decoders.h"
#include "image/formats/over_white.h"
#include "image/formats/picture_size.h"
#include "image/formats/png_plain_chunks.h"
#include "image/formats/png_unfilter.h"
#include "image/formats/sample_depth.h"
#include "image/formats/upright_rows.h"
#include "image/huge_pages.h"
#include "image/quantize/parallel_ranges.h"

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
    int bitDepth;
    int colorType;
    int interlace;
};

bool readPngHeader(png_structp png, png_infop info, PngHeader& header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &header.width, &header.height, &header.bitDepth, &header.colorType, &header.interlace,
                 nullptr, nullptr);
    return true;
}

// The samples as the file stores them, turned into Pixels here rather than by libpng's
// transforms: libpng's row buffers then hold a stored row, not a row of 8-byte pixels (a 1-bit
// row of 2^28 pixels is 32 MB stored, 2 GB once transformed).
struct PngSamples {
    int bitDepth;
    int colorType;
    size_t rowBytes;       // of a stored row of the whole width
    Pixel palette[256];    // PLTE with tRNS, over white; black past the table, as libpng shows it
    int transparentGrey;   // the grey value tRNS makes transparent, or -1
    int transparentRgb[3]; // the same for RGB, or -1
    // Where alpha is kept: PLTE as stored and tRNS's alphas (255 past it), and whether the
    // file can hold anything but opaque pixels at all.
    Pixel storedPalette[256];
    uint8_t paletteAlpha[256];
    bool transparency;

    // What the header says, with no palette and nothing transparent yet.
    void start(int depth, int type) {
        bitDepth = depth;
        colorType = type;
        transparentGrey = -1;
        transparentRgb[0] = transparentRgb[1] = transparentRgb[2] = -1;
        for (Pixel& p : palette) p = Pixel(0, 0, 0);
        for (Pixel& p : storedPalette) p = Pixel(0, 0, 0);
        std::fill(std::begin(paletteAlpha), std::end(paletteAlpha), uint8_t{255});
    }
};

bool readPngSamples(png_structp png, png_infop info, const PngHeader& header, PngSamples& samples) {
    if (setjmp(png_jmpbuf(png))) return false;
    samples.start(header.bitDepth, header.colorType);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p transparent = nullptr;
    const bool hasTrns = png_get_tRNS(png, info, &alphas, &alphaCount, &transparent) != 0;
    if (header.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colors = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colors, &count);
        for (int i = 0; i < count && i < 256; ++i) {
            const unsigned alpha = hasTrns && alphas != nullptr && i < alphaCount ? alphas[i] : 255;
            samples.palette[i] = overWhite(colors[i].red, colors[i].green, colors[i].blue, alpha);
            samples.storedPalette[i] = Pixel(colors[i].blue, colors[i].green, colors[i].red);
            samples.paletteAlpha[i] = static_cast<uint8_t>(alpha);
        }
    } else if (hasTrns && transparent != nullptr) {
        if (header.colorType == PNG_COLOR_TYPE_GRAY) samples.transparentGrey = transparent->gray;
        if (header.colorType == PNG_COLOR_TYPE_RGB) {
            samples.transparentRgb[0] = transparent->red;
            samples.transparentRgb[1] = transparent->green;
            samples.transparentRgb[2] = transparent->blue;
        }
    }
    samples.transparency = hasTrns || (header.colorType & PNG_COLOR_MASK_ALPHA) != 0;
    png_read_update_info(png, info);
    samples.rowBytes = png_get_rowbytes(png, info);
    return true;
}

// A big-endian 16-bit sample, as PNG stores it.
inline unsigned sample16(const uint8_t* sample) { return (unsigned{sample[0]} << 8) | sample[1]; }

inline uint8_t sampleTo8(const uint8_t* row, size_t index, int bitDepth) {
    return static_cast<uint8_t>(bitDepth == 8 ? row[index] : eightBitOf16(sample16(row + 2 * index)));
}

inline uint8_t alphaTo8(const uint8_t* row, size_t index, int bitDepth) {
    return static_cast<uint8_t>(bitDepth == 8 ? row[index] : eightBitAlphaOf16(sample16(row + 2 * index)));
}

inline unsigned rawSample(const uint8_t* row, size_t index, int bitDepth) {
    return bitDepth == 8 ? row[index] : sample16(row + 2 * index);
}

// count stored pixels of a row into out, every step-th Pixel.
void convertPngRow(const uint8_t* in, Pixel* out, size_t count, size_t step, const PngSamples& s) {
    const int bits = s.bitDepth;
    switch (s.colorType) {
        case PNG_COLOR_TYPE_PALETTE:
        case PNG_COLOR_TYPE_GRAY: {
            if (bits == 16) {
                for (size_t x = 0; x < count; ++x, out += step) {
                    const unsigned raw = sample16(in + 2 * x);
                    const auto v = static_cast<uint8_t>(eightBitOf16(raw));
                    *out = static_cast<int>(raw) == s.transparentGrey ? Pixel(255, 255, 255) : Pixel(v, v, v);
                }
                break;
            }
            if (bits == 8 && s.colorType == PNG_COLOR_TYPE_PALETTE) {
                for (size_t x = 0; x < count; ++x, out += step) *out = s.palette[in[x]];
                break;
            }
            if (bits == 8 && s.transparentGrey < 0) {
                for (size_t x = 0; x < count; ++x, out += step) *out = Pixel(in[x], in[x], in[x]);
                break;
            }
            const unsigned mask = (1u << bits) - 1;
            const unsigned scale = 255 / mask;
            for (size_t x = 0; x < count; ++x, out += step) {
                const size_t bit = x * static_cast<size_t>(bits);
                const unsigned raw = (unsigned{in[bit / 8]} >> (8 - static_cast<unsigned>(bits) - bit % 8)) & mask;
                if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
                    *out = s.palette[raw];
                } else {
                    const auto v = static_cast<uint8_t>(raw * scale);
                    *out = static_cast<int>(raw) == s.transparentGrey ? Pixel(255, 255, 255) : Pixel(v, v, v);
                }
            }
            break;
        }
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            for (size_t x = 0; x < count; ++x, out += step) {
                const unsigned v = sampleTo8(in, 2 * x, bits);
                *out = overWhite(v, v, v, alphaTo8(in, 2 * x + 1, bits));
            }
            break;
        case PNG_COLOR_TYPE_RGB:
            for (size_t x = 0; x < count; ++x, out += step) {
                const bool clear = s.transparentRgb[0] >= 0 &&
                                   static_cast<int>(rawSample(in, 3 * x, bits)) == s.transparentRgb[0] &&
                                   static_cast<int>(rawSample(in, 3 * x + 1, bits)) == s.transparentRgb[1] &&
                                   static_cast<int>(rawSample(in, 3 * x + 2, bits)) == s.transparentRgb[2];
                *out = clear ? Pixel(255, 255, 255)
                             : Pixel(sampleTo8(in, 3 * x + 2, bits), sampleTo8(in, 3 * x + 1, bits), sampleTo8(in, 3 * x, bits));
            }
            break;
        default:
            for (size_t x = 0; x < count; ++x, out += step) {
                *out = overWhite(sampleTo8(in, 4 * x, bits), sampleTo8(in, 4 * x + 1, bits), sampleTo8(in, 4 * x + 2, bits),
                                 alphaTo8(in, 4 * x + 3, bits));
            }
            break;
    }
}

// The same with alpha kept: colors as stored into out and alpha into alpha, every step-th.
void convertPngRowKeepingAlpha(const uint8_t* in, Pixel* out, uint8_t* alpha, size_t count, size_t step,
                               const PngSamples& s) {
    const int bits = s.bitDepth;
    for (size_t x = 0; x < count; ++x, out += step, alpha += step) {
        switch (s.colorType) {
            case PNG_COLOR_TYPE_PALETTE:
            case PNG_COLOR_TYPE_GRAY: {
                unsigned raw = 0;
                if (bits == 16) {
                    raw = sample16(in + 2 * x);
                } else {
                    const size_t bit = x * static_cast<size_t>(bits);
                    raw = (unsigned{in[bit / 8]} >> (8 - static_cast<unsigned>(bits) - bit % 8)) & ((1u << bits) - 1);
                }
                if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
                    *out = s.storedPalette[raw];
                    *alpha = s.paletteAlpha[raw];
                } else {
                    const auto v = static_cast<uint8_t>(bits == 16 ? eightBitOf16(raw) : raw * (255 / ((1u << bits) - 1)));
                    *out = Pixel(v, v, v);
                    *alpha = static_cast<int>(raw) == s.transparentGrey ? 0 : 255;
                }
                break;
            }
            case PNG_COLOR_TYPE_GRAY_ALPHA: {
                const uint8_t v = sampleTo8(in, 2 * x, bits);
                *out = Pixel(v, v, v);
                *alpha = alphaTo8(in, 2 * x + 1, bits);
                break;
            }
            case PNG_COLOR_TYPE_RGB: {
                const bool clear = s.transparentRgb[0] >= 0 &&
                                   static_cast<int>(rawSample(in, 3 * x, bits)) == s.transparentRgb[0] &&
                                   static_cast<int>(rawSample(in, 3 * x + 1, bits)) == s.transparentRgb[1] &&
                                   static_cast<int>(rawSample(in, 3 * x + 2, bits)) == s.transparentRgb[2];
                *out = Pixel(sampleTo8(in, 3 * x + 2, bits), sampleTo8(in, 3 * x + 1, bits), sampleTo8(in, 3 * x, bits));
                *alpha = clear ? 0 : 255;
                break;
            }
            default:
                *out = Pixel(sampleTo8(in, 4 * x + 2, bits), sampleTo8(in, 4 * x + 1, bits), sampleTo8(in, 4 * x, bits));
                *alpha = alphaTo8(in, 4 * x + 3, bits);
                break;
        }
    }
}

// Either conversion, as the rows hold an alpha plane or not.
void storePngRow(const uint8_t* in, Pixel* out, uint8_t* alpha, size_t count, size_t step, const PngSamples& s) {
    if (alpha != nullptr) {
        convertPngRowKeepingAlpha(in, out, alpha, count, step, s);
    } else {
        convertPngRow(in, out, count, step, s);
    }
}

// Rows one at a time through rowBuffer, straight into place. A stored 8-bit RGB row is a row
// of Pixels already, and is read into its place without a buffer.
bool readPngRows(png_structp png, png_bytep rowBuffer, UprightRows* rows, const PngHeader* header,
                 const PngSamples* samples) {
    if (setjmp(png_jmpbuf(png))) return false;
    const bool asStored = samples->colorType == PNG_COLOR_TYPE_RGB && samples->bitDepth == 8 && samples->transparentRgb[0] < 0;
    for (png_uint_32 y = 0; y < header->height; ++y) {
        Pixel* row = rows->storedRow(static_cast<int32_t>(y));
        if (asStored) {
            png_read_row(png, reinterpret_cast<png_bytep>(row), nullptr);
        } else {
            png_read_row(png, rowBuffer, nullptr);
            storePngRow(rowBuffer, row, rows->storedAlphaRow(static_cast<int32_t>(y)), header->width, 1, *samples);
        }
    }
    return true;
}

// Each of the seven passes of an interlaced picture, row by row, each pixel straight into its
// place: no buffer of the whole picture's stored rows.
bool readInterlacedPng(png_structp png, png_bytep rowBuffer, UprightRows* rows, const PngHeader* header,
                       const PngSamples* samples) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Adam7: where each pass starts and how far apart its pixels stand (as powers of two).
    constexpr uint32_t kStartColumn[] = {0, 4, 0, 2, 0, 1, 0}, kColumnShift[] = {3, 3, 2, 2, 1, 1, 0};
    constexpr uint32_t kStartRow[] = {0, 0, 4, 0, 2, 0, 1}, kRowShift[] = {3, 3, 3, 2, 2, 1, 1};
    const auto inPass = [](uint64_t size, uint32_t start, uint32_t shift) {
        return size > start ? static_cast<uint32_t>((size - start + (uint64_t{1} << shift) - 1) >> shift) : 0;
    };
    for (size_t pass = 0; pass < 7; ++pass) {
        const uint32_t columns = inPass(header->width, kStartColumn[pass], kColumnShift[pass]);
        const uint32_t passRows = inPass(header->height, kStartRow[pass], kRowShift[pass]);
        if (columns == 0 || passRows == 0) continue;
        for (uint32_t r = 0; r < passRows; ++r) {
            png_read_row(png, rowBuffer, nullptr);
            const uint32_t y = kStartRow[pass] + (r << kRowShift[pass]);
            Pixel* row = rows->storedRow(static_cast<int32_t>(y));
            uint8_t* alpha = rows->storedAlphaRow(static_cast<int32_t>(y));
            storePngRow(rowBuffer, row + kStartColumn[pass], alpha != nullptr ? alpha + kStartColumn[pass] : nullptr, columns,
                        size_t{1} << kColumnShift[pass], *samples);
        }
    }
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

// The IDAT bytes the file holds, and whether one of them claims more than the file has left.
struct PngData {
    uint64_t bytes = 0;
    bool cut = false;
};

PngData pngDataBytes(const PngSource& source) {
    PngData data;
    for (size_t at = 8; source.size - at >= 8;) {
        const uint32_t length = bigEndian32(source.data + at);
        const bool idat = std::memcmp(source.data + at + 4, "IDAT", 4) == 0;
        const size_t left = source.size - at - 8;
        if (length > left) {
            if (idat) data.bytes += left;
            data.cut = true;
            break;
        }
        if (idat) data.bytes += length;
        if (std::memcmp(source.data + at + 4, "IEND", 4) == 0 || left - length < 4) break;
        at += size_t{length} + 12;
    }
    return data;
}

Failure pngFailure(const PngSource& source) {
    if (const std::string chunk = firstBadCriticalCrc(source, 0); !chunk.empty()) {
        return Failure::damaged("PNG", "CRC mismatch in " + chunk);
    }
    if (source.ranOut) return Failure::truncated("PNG");
    // libpng's words when its allocator fails, and zlib's as libpng passes them on.
    if (std::strstr(source.message, "ut of memory") != nullptr || std::strstr(source.message, "insufficient memory") != nullptr) {
        return Failure::outOfMemory("PNG");
    }
    // libpng names the chunk before its message: "IDAT: CRC error".
    const std::string message = source.message;
    const std::string crc = ": CRC error";
    if (message.size() > crc.size() && message.compare(message.size() - crc.size(), crc.size(), crc) == 0) {
        return Failure::damaged("PNG", "CRC mismatch in " + message.substr(0, message.size() - crc.size()));
    }
    return Failure::damaged("PNG", message);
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


// The same samples as readPngSamples finds through libpng, from the chunks as they lie.
void samplesFromChunks(const PlainPngChunks& chunks, PngSamples& samples) {
    samples.start(chunks.bitDepth, chunks.colorType);
    const std::span<const uint8_t> alphas = chunks.transparency;
    if (chunks.colorType == PNG_COLOR_TYPE_PALETTE) {
        const size_t count = chunks.palette.size() / 3;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* color = chunks.palette.data() + 3 * i;
            const unsigned alpha = i < alphas.size() ? alphas[i] : 255u;
            samples.palette[i] = overWhite(color[0], color[1], color[2], alpha);
            samples.storedPalette[i] = Pixel(color[2], color[1], color[0]);
            samples.paletteAlpha[i] = static_cast<uint8_t>(alpha);
        }
    } else if (!alphas.empty()) {
        if (chunks.colorType == PNG_COLOR_TYPE_GRAY) samples.transparentGrey = static_cast<int>(sample16(alphas.data()));
        if (chunks.colorType == PNG_COLOR_TYPE_RGB) {
            for (size_t c = 0; c < 3; ++c) samples.transparentRgb[c] = static_cast<int>(sample16(alphas.data() + 2 * c));
        }
    }
    samples.transparency = !alphas.empty() || (chunks.colorType & PNG_COLOR_MASK_ALPHA) != 0;
}

// The inflated rows are given back a huge page at a time, as soon as one is done with, while
// the picture takes one at a time.
constexpr uintptr_t kHugePageBytes = uintptr_t{1} << 21;

// The bytes of data from its start up to the last huge page's start at or before data + bytes.
size_t wholeHugePagesBefore(const uint8_t* data, size_t bytes) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t end = (start + bytes) & ~(kHugePageBytes - 1);
    return end > start ? static_cast<size_t>(end - start) : 0;
}
// Rows unfiltered, then converted, at a time: few enough that they are still in the cache.
constexpr int32_t kBandRows = 16;
// Rows shorter than this, or pictures smaller, are unfiltered on one thread: the second would
// mostly wait, or cost more to wake than it saves.
constexpr size_t kSharedRowBytes = 2048;
constexpr uint64_t kSharedPixels = uint64_t{1} << 20;
// How far the left part of the rows may run ahead of the right: enough that either thread may
// be held up for a while (the processor shared with other programs) before the other waits.
constexpr size_t kLeadBytes = size_t{4} << 20;

// Until the other thread has done count rows. It is a few bands ahead or behind, seldom more,
// so a short spin before sleeping saves most of the wake-ups.
void awaitRows(const std::atomic<int32_t>& done, int32_t count) {
    for (int spins = 0; spins < 4096; ++spins) {
        if (done.load(std::memory_order_acquire) >= count) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    for (int32_t seen = done.load(std::memory_order_acquire); seen < count; seen = done.load(std::memory_order_acquire)) {
        done.wait(seen, std::memory_order_acquire);
    }
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// The IDAT chunks' bytes moved together where they lie, after the first chunk's, over the
// lengths, types and CRCs between them, which are kept aside: a file that the own path does not
// decode after all is put back as it was, for libpng.
class JoinedChunks {
public:
    JoinedChunks(const std::vector<std::span<const uint8_t>>& parts, const uint8_t* file, uint8_t* writable)
        : parts_(parts), file_(file), writable_(writable) {}
    ~JoinedChunks() { putBack(); }
    JoinedChunks(const JoinedChunks&) = delete;
    JoinedChunks& operator=(const JoinedChunks&) = delete;

    std::span<const uint8_t> join() {
        between_.resize(parts_.size() - 1);
        uint8_t* end = at(0) + parts_[0].size();
        for (size_t i = 1; i < parts_.size(); ++i) {
            std::memcpy(between_[i - 1].data(), at(i) - kChunkFrame, kChunkFrame);
            std::memmove(end, at(i), parts_[i].size());
            end += parts_[i].size();
        }
        joined_ = true;
        return {at(0), static_cast<size_t>(end - at(0))};
    }

    // The file decoded: its bytes are not needed as they were.
    void keep() { joined_ = false; }

private:
    // A chunk's CRC, then the next one's length and type.
    static constexpr size_t kChunkFrame = 12;

    uint8_t* at(size_t part) const { return writable_ + (parts_[part].data() - file_); }

    // From the last part down: each goes back above the joined bytes of those before it, which
    // it cannot reach, and the frame before it above them too.
    void putBack() {
        if (!joined_) return;
        size_t joinedAt = 0;
        for (const auto& part : parts_) joinedAt += part.size();
        for (size_t i = parts_.size(); i-- > 1;) {
            joinedAt -= parts_[i].size();
            std::memmove(at(i), at(0) + joinedAt, parts_[i].size());
            std::memcpy(at(i) - kChunkFrame, between_[i - 1].data(), kChunkFrame);
        }
        joined_ = false;
    }

    const std::vector<std::span<const uint8_t>>& parts_;
    const uint8_t* file_;
    uint8_t* writable_;
    std::vector<std::array<uint8_t, kChunkFrame>> between_;
    bool joined_ = false;
};

// A plainly laid out file (png_plain_chunks.h): its IDAT inflated in one call by libdeflate,
// three to four times as fast as zlib's stream, then unfiltered and converted row by row. The
// inflated rows are as large as an 8-bit RGB picture: the picture's memory is taken only as its
// rows are written, and the inflated rows' is given back as they are read, so that the two
// together hold about one picture's worth.
bool decodePlainPngFrom(FileSpan file, uint8_t* writable, const DecodeLimits& limits, DecodedPicture& out) {
    PlainPngChunks chunks;
    if (!readPlainPngChunks(file, chunks)) return false;
    if (checkPictureSize(chunks.width, chunks.height, file.size(), kPngPixelsPerByte, limits, "PNG").failed()) {
        return false;
    }
    const unsigned channels = chunks.colorType == PNG_COLOR_TYPE_RGB          ? 3
                              : chunks.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                              : chunks.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                              : 1;
    const uint64_t rowBits = uint64_t{chunks.width} * channels * static_cast<unsigned>(chunks.bitDepth);
    const size_t rowBytes = static_cast<size_t>((rowBits + 7) / 8);
    const size_t pixelBytes = std::max<size_t>(1, channels * static_cast<unsigned>(chunks.bitDepth) / 8);
    const uint64_t storedBytes = uint64_t{chunks.height} * (rowBytes + 1);
    // As libpng's path refuses: IDAT that cannot hold the rows (at most 1032 bytes a byte).
    if (storedBytes > chunks.dataBytes * 1032 + (uint64_t{1} << 16)) return false;
    PngSamples samples{};
    samplesFromChunks(chunks, samples);
    samples.rowBytes = rowBytes;
    const int32_t width = static_cast<int32_t>(chunks.width);
    const int32_t height = static_cast<int32_t>(chunks.height);
    UprightRows rows(width, height, Orientation::topLeft, limits.keepAlpha && samples.transparency);
    rows.releaseBlankPages();
    std::vector<uint8_t> stream;
    std::span<const uint8_t> data = chunks.data.front();
    JoinedChunks joined(chunks.data, file.data(), writable);
    if (chunks.data.size() > 1 && writable != nullptr) {
        data = joined.join();
    } else if (chunks.data.size() > 1) {
        stream.reserve(static_cast<size_t>(chunks.dataBytes));
        for (const auto& part : chunks.data) stream.insert(stream.end(), part.begin(), part.end());
        data = stream;
    }
    // Not cleared: the inflate writes every byte it is asked for.
    const size_t inflatedBytes = static_cast<size_t>(storedBytes);
    const std::unique_ptr<uint8_t[]> stored = std::make_unique_for_overwrite<uint8_t[]>(inflatedBytes);
    adviseHugePages(stored.get(), inflatedBytes);
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
    if (!inflater) throw std::bad_alloc();
    size_t used = 0, made = 0;
    if (libdeflate_zlib_decompress_ex(inflater.get(), data.data(), data.size(), stored.get(), inflatedBytes, &used,
                                      &made) != LIBDEFLATE_SUCCESS ||
        used != data.size() || made != inflatedBytes) {
        return false;
    }
    std::vector<uint8_t>().swap(stream);
    const size_t storedStride = rowBytes + 1;
    std::vector<uint8_t> filters(static_cast<size_t>(height));
    for (size_t y = 0; y < filters.size(); ++y) {
        filters[y] = stored[y * storedStride];
        if (filters[y] >= kPngFilterTypes) return false;
    }
    // A stored 8-bit RGB row is a row of Pixels already: it is unfiltered into its place in the
    // picture. Other rows are unfiltered where they lie, then converted.
    const bool asStored = samples.colorType == PNG_COLOR_TYPE_RGB && samples.bitDepth == 8 && samples.transparentRgb[0] < 0;
    const auto unfilteredRow = [&](int32_t y) {
        return asStored ? reinterpret_cast<uint8_t*>(rows.storedRow(y)) : stored.get() + static_cast<size_t>(y) * storedStride + 1;
    };
    const ptrdiff_t outStride = asStored ? -static_cast<ptrdiff_t>(rowBytes) : static_cast<ptrdiff_t>(storedStride);
    // Each pixel waits on the one to its left and the row above, so two threads share the rows
    // by their columns: the left part of each band first, the right part once the left is done.
    const size_t bitsPerPixel = size_t{channels} * static_cast<unsigned>(chunks.bitDepth);
    const bool shared = rowBytes >= kSharedRowBytes && uint64_t{chunks.width} * chunks.height >= kSharedPixels &&
                        workersFor(2, 1, 2) > 1;
    const size_t split = shared ? rowBytes / 2 / pixelBytes * pixelBytes : rowBytes;
    const int32_t bands = (height + kBandRows - 1) / kBandRows;
    // Rows done in each part, the next band whose right part no thread has taken, and whether
    // the pooled thread has started. Until it starts, the caller's thread takes each band's
    // right part too, right after the left, so that the inflated rows are given back as the
    // picture grows even when the pool has no thread free (or runs both parts in turn); once it
    // runs, the left part keeps at most leadRows ahead of the right.
    std::atomic<int32_t> leftRowsDone{0}, rightRowsDone{0}, nextRightBand{0};
    std::atomic<bool> rightStarted{false};
    const auto leadRows = static_cast<int32_t>(std::max<size_t>(4 * kBandRows, kLeadBytes / storedStride));
    const auto decodeBand = [&](int32_t bandIndex, size_t begin, size_t end) {
        const int32_t y = bandIndex * kBandRows;
        const int32_t bandRows = std::min(kBandRows, height - y);
        // The last byte of a row of small pixels may hold fewer than it has room for.
        const size_t firstPixel = begin * 8 / bitsPerPixel;
        const size_t pixels = (end == rowBytes ? size_t{chunks.width} : end * 8 / bitsPerPixel) - firstPixel;
        const PngRowBlock band{filters.data() + y,       stored.get() + static_cast<size_t>(y) * storedStride + 1,
                               static_cast<ptrdiff_t>(storedStride), y == 0 ? nullptr : unfilteredRow(y - 1),
                               unfilteredRow(y),          outStride,
                               static_cast<size_t>(bandRows)};
        unfilterPngRows(band, begin, end, pixelBytes);
        if (!asStored) {
            for (int32_t r = y; r < y + bandRows; ++r) {
                uint8_t* alpha = rows.storedAlphaRow(r);
                storePngRow(unfilteredRow(r) + begin, rows.storedRow(r) + firstPixel,
                            alpha != nullptr ? alpha + firstPixel : nullptr, pixels, 1, samples);
            }
        }
        return y + bandRows;
    };
    // The right part of a band taken: after the band above's right part, then given back up to
    // its last row, which the next band's first row is unfiltered from.
    const auto decodeRight = [&](int32_t bandIndex, size_t& released) {
        awaitRows(rightRowsDone, bandIndex * kBandRows);
        const int32_t done = decodeBand(bandIndex, split, rowBytes);
        rightRowsDone.store(done, std::memory_order_release);
        rightRowsDone.notify_all();
        const size_t finished = wholeHugePagesBefore(stored.get(), static_cast<size_t>(done - 1) * storedStride);
        if (finished > released) {
            releasePages(stored.get() + released, finished - released);
            released = finished;
        }
    };
    const auto decodeLeft = [&] {
        size_t released = 0;
        for (int32_t b = 0; b < bands; ++b) {
            const int32_t y = b * kBandRows;
            if (rightStarted.load(std::memory_order_acquire) && y - rightRowsDone.load(std::memory_order_acquire) > leadRows) {
                awaitRows(rightRowsDone, y - leadRows);
            }
            leftRowsDone.store(decodeBand(b, 0, split), std::memory_order_release);
            leftRowsDone.notify_all();
            int32_t unclaimed = b;
            if (!rightStarted.load(std::memory_order_acquire) && nextRightBand.compare_exchange_strong(unclaimed, b + 1)) {
                decodeRight(b, released);
            }
        }
    };
    const auto decodeRights = [&] {
        rightStarted.store(true, std::memory_order_release);
        size_t released = 0;
        for (int32_t b = nextRightBand.load(std::memory_order_acquire); b < bands; b = nextRightBand.load(std::memory_order_acquire)) {
            awaitRows(leftRowsDone, std::min(height, (b + 1) * kBandRows));
            if (nextRightBand.compare_exchange_strong(b, b + 1)) decodeRight(b, released);
        }
    };
    if (shared) {
        // The caller's thread takes the left part, the pooled one (if any) the right.
        forEachBlock(2, 1, 2, [&](size_t first, size_t, size_t) {
            if (first == 0) {
                decodeLeft();
            } else {
                decodeRights();
            }
        });
    } else {
        size_t released = 0;
        for (int32_t b = 0; b < bands; ++b) {
            const int32_t done = decodeBand(b, 0, rowBytes);
            const size_t finished = wholeHugePagesBefore(stored.get(), static_cast<size_t>(done - 1) * storedStride);
            if (finished > released) {
                releasePages(stored.get() + released, finished - released);
                released = finished;
            }
        }
    }
    DecodedPicture picture;
    rows.finish(picture);
    picture.paletted = chunks.colorType == PNG_COLOR_TYPE_PALETTE;
    out = std::move(picture);
    joined.keep();
    return true;
}

}  // namespace

bool decodePlainPng(FileSpan file, const DecodeLimits& limits, DecodedPicture& out) {
    return decodePlainPngFrom(file, nullptr, limits, out);
}

bool decodePlainPngInPlace(std::span<uint8_t> file, const DecodeLimits& limits, DecodedPicture& out) {
    return decodePlainPngFrom(file, file.data(), limits, out);
}

Failure decodePng(FileSpan file, const DecodeLimits& limits, DecodedPicture& out) {
    if (decodePlainPng(file, limits, out)) return {};
    return decodePngThroughLibpng(file, limits, out);
}

Failure decodePngInPlace(std::span<uint8_t> file, const DecodeLimits& limits, DecodedPicture& out) {
    if (decodePlainPngInPlace(file, limits, out)) return {};
    return decodePngThroughLibpng(file, limits, out);
}

Failure decodePngThroughLibpng(FileSpan file, const DecodeLimits& limits, DecodedPicture& out) {
    PngSource source{file.data(), file.size(), 0, false, {}};
    PngReadStruct reader(source);
    if (reader.info() == nullptr) throw std::bad_alloc();
    png_structp png = reader.png();
    png_set_read_fn(png, &source, readFromSpan);
    // Errors for any bad CRC in a critical chunk; ancillary chunks with one are dropped.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_WARN_DISCARD);
    // Our own limit decides, with the reason we give, not libpng's default of a million a side.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    // No chunk but IHDR, PLTE, tRNS, IDAT and IEND changes a pixel shown. The others (text,
    // profiles, suggested palettes) are skipped as they are read, a few kB at a time, so that
    // one that claims 2 GiB or inflates to gigabytes costs nothing; nothing is kept of them.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_cache_max(png, 1);
    // No chunk libpng still keeps is larger than the file itself.
    png_set_chunk_malloc_max(png, std::max<size_t>(file.size(), 1 << 16));

    PngHeader header{};
    if (!readPngHeader(png, reader.info(), header)) return pngFailure(source);
    const Failure failure =
        checkPictureSize(header.width, header.height, file.size(), kPngPixelsPerByte, limits, "PNG");
    if (failure.failed()) return failure;
    // Deflate makes at most 1032 bytes of each: IDAT that cannot hold the stored rows is
    // refused before the picture's memory is taken (an interlaced 16-bit 16384² in 16 kB).
    const unsigned channels = header.colorType == PNG_COLOR_TYPE_RGB          ? 3
                              : header.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                              : header.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                              : 1;
    const uint64_t storedBytes = (uint64_t{header.width} * channels * static_cast<unsigned>(header.bitDepth) + 7) / 8 * header.height;
    if (const PngData data = pngDataBytes(source); storedBytes > data.bytes * 1032 + (uint64_t{1} << 16)) {
        return data.cut
                   ? Failure::truncated("PNG")
                   : Failure::damaged("PNG", "IDAT of " + std::to_string(data.bytes) + " bytes cannot hold " +
                                                 std::to_string(storedBytes) + " bytes of rows, at most 1032 a byte");
    }
    PngSamples samples{};
    if (!readPngSamples(png, reader.info(), header, samples)) return pngFailure(source);
    const int32_t width = static_cast<int32_t>(header.width);
    const int32_t height = static_cast<int32_t>(header.height);
    UprightRows rows(width, height, Orientation::topLeft, limits.keepAlpha && samples.transparency);
    std::vector<png_byte> rowBuffer(samples.rowBytes);
    const bool ok = header.interlace == PNG_INTERLACE_NONE
                        ? readPngRows(png, rowBuffer.data(), &rows, &header, &samples)
                        : readInterlacedPng(png, rowBuffer.data(), &rows, &header, &samples);
    if (!ok) return pngFailure(source);
    // The rows are complete: what follows them (IEND, text after the pixels) is not needed, but
    // a damaged IDAT among it still makes the file damaged.
    if (const std::string chunk = firstBadCriticalCrc(source, source.offset); !chunk.empty()) {
        return Failure::damaged("PNG", "CRC mismatch in " + chunk);
    }
    DecodedPicture picture;
    rows.finish(picture);
    picture.paletted = header.colorType == PNG_COLOR_TYPE_PALETTE;
    out = std::move(picture);
    return {};
}

}  // namespace colorquant
