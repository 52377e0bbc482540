#include "image/formats/png_plain_chunks.h"

#include <emmintrin.h>
#include <libdeflate.h>

#include <cstdlib>
#include <cstring>

namespace colorquant {

namespace {

uint32_t bigEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

bool isType(const uint8_t* type, const char (&name)[5]) { return std::memcmp(type, name, 4) == 0; }

// The color type and bit depth pairs PNG allows.
bool validDepth(int colorType, int bitDepth) {
    switch (colorType) {
        case 0: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
        case 3: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
        case 2:
        case 4:
        case 6: return bitDepth == 8 || bitDepth == 16;
        default: return false;
    }
}

}  // namespace

bool readPlainPngChunks(std::span<const uint8_t> file, PlainPngChunks& chunks) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return false;
    enum class Stage { header, beforeData, data, afterData } stage = Stage::header;
    bool seenPalette = false;
    for (size_t at = 8;;) {
        const bool rowsRead = stage == Stage::data || stage == Stage::afterData;
        const size_t left = file.size() - at;
        // The reading of a file's first bytes stops at the chunk after the rows (its length and
        // type read, nothing more), as libpng does: a chunk cut short there ends a plain file,
        // unless it is more of the rows.
        if (left < 8) return rowsRead;
        const uint32_t length = bigEndian32(file.data() + at);
        const uint8_t* type = file.data() + at + 4;
        if (length > 0x7FFFFFFF) return false;
        // libpng refuses a chunk whose type is not four letters, and so does the reading of a
        // file's first bytes: such a file is not plain, and libpng gives the reason.
        for (size_t i = 0; i < 4; ++i) {
            if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) return false;
        }
        if (length > left - 8 || left - 8 - length < 4) return rowsRead && !isType(type, "IDAT");
        const std::span<const uint8_t> body = file.subspan(at + 8, length);
        const bool critical = (type[0] & 0x20) == 0;
        const bool checked = critical || isType(type, "tRNS");
        if (checked && libdeflate_crc32(0, type, size_t{length} + 4) != bigEndian32(type + 4 + length)) return false;
        at += size_t{length} + 12;
        if (stage == Stage::header) {
            if (!isType(type, "IHDR") || length != 13) return false;
            chunks.width = bigEndian32(body.data());
            chunks.height = bigEndian32(body.data() + 4);
            chunks.bitDepth = body[8];
            chunks.colorType = body[9];
            // Deflate, filter method 0, not interlaced.
            if (chunks.width == 0 || chunks.height == 0 || chunks.width > 0x7FFFFFFF || chunks.height > 0x7FFFFFFF ||
                !validDepth(chunks.colorType, chunks.bitDepth) || body[10] != 0 || body[11] != 0 || body[12] != 0) {
                return false;
            }
            stage = Stage::beforeData;
            continue;
        }
        if (isType(type, "IDAT")) {
            if (stage == Stage::afterData) return false;
            if (stage == Stage::beforeData && chunks.colorType == 3 && chunks.palette.empty()) return false;
            stage = Stage::data;
            chunks.data.push_back(body);
            chunks.dataBytes += length;
            continue;
        }
        if (stage == Stage::data) stage = Stage::afterData;
        if (isType(type, "IEND")) return stage == Stage::afterData && at == file.size();
        if (stage == Stage::afterData) {
            // Text and the like after the rows are fine; a critical chunk there is libpng's to judge.
            if (critical) return false;
            continue;
        }
        if (isType(type, "PLTE")) {
            const size_t entries = length / 3;
            if (seenPalette || !chunks.transparency.empty() || length % 3 != 0 || entries == 0 ||
                entries > 256 || chunks.colorType == 0 || chunks.colorType == 4 ||
                (chunks.colorType == 3 && entries > (size_t{1} << chunks.bitDepth))) {
                return false;
            }
            seenPalette = true;
            // A suggested palette of a true-color picture changes no pixel.
            if (chunks.colorType == 3) chunks.palette = body;
            continue;
        }
        if (isType(type, "tRNS")) {
            // An alpha channel takes no tRNS; a palette's comes after it and is no longer.
            if (chunks.colorType == 4 || chunks.colorType == 6 || !chunks.transparency.empty()) return false;
            const bool fits = chunks.colorType == 3 ? length >= 1 && length <= chunks.palette.size() / 3
                                                    : length == (chunks.colorType == 0 ? 2u : 6u);
            if (!fits) return false;
            chunks.transparency = body;
            continue;
        }
        if (critical) return false;
    }
}

namespace {

// Pixels of 3 or 4 bytes, one at a time in 16-bit lanes: the predictor of each pixel waits on
// the pixel before it, but its channels go side by side, and no branch is taken per byte. Each
// load and store moves 4 bytes (hence the byte of slack after every row): a store of 3 would
// stall the next pixel's load.
__m128i loadPixel(const uint8_t* bytes) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(value)), _mm_setzero_si128());
}

void storePixel(uint8_t* bytes, __m128i lanes) {
    const auto value = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
    std::memcpy(bytes, &value, 4);
}

__m128i absolute16(__m128i value) { return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value)); }

__m128i select16(__m128i mask, __m128i whereSet, __m128i elsewhere) {
    return _mm_or_si128(_mm_and_si128(mask, whereSet), _mm_andnot_si128(mask, elsewhere));
}

void unpaethPixels(const uint8_t* raw, const uint8_t* previous, uint8_t* out, size_t rowBytes, size_t pixelBytes) {
    const __m128i byteMask = _mm_set1_epi16(0xFF);
    __m128i left = _mm_setzero_si128(), aboveLeft = _mm_setzero_si128();
    for (size_t i = 0; i < rowBytes; i += pixelBytes) {
        const __m128i above = loadPixel(previous + i);
        const __m128i toLeft = absolute16(_mm_sub_epi16(above, aboveLeft));
        const __m128i toAbove = absolute16(_mm_sub_epi16(left, aboveLeft));
        const __m128i toAboveLeft = absolute16(_mm_sub_epi16(_mm_add_epi16(left, above), _mm_add_epi16(aboveLeft, aboveLeft)));
        const __m128i least = _mm_min_epi16(toAboveLeft, _mm_min_epi16(toLeft, toAbove));
        __m128i predicted = select16(_mm_cmpeq_epi16(toAbove, least), above, aboveLeft);
        predicted = select16(_mm_cmpeq_epi16(toLeft, least), left, predicted);
        const __m128i value = _mm_and_si128(_mm_add_epi16(loadPixel(raw + i), predicted), byteMask);
        storePixel(out + i, value);
        left = value;
        aboveLeft = above;
    }
}

void unaveragePixels(const uint8_t* raw, const uint8_t* previous, uint8_t* out, size_t rowBytes, size_t pixelBytes) {
    const __m128i byteMask = _mm_set1_epi16(0xFF);
    __m128i left = _mm_setzero_si128();
    for (size_t i = 0; i < rowBytes; i += pixelBytes) {
        const __m128i predicted = _mm_srli_epi16(_mm_add_epi16(left, loadPixel(previous + i)), 1);
        const __m128i value = _mm_and_si128(_mm_add_epi16(loadPixel(raw + i), predicted), byteMask);
        storePixel(out + i, value);
        left = value;
    }
}

}  // namespace

bool unfilterPngRow(uint8_t filter, const uint8_t* raw, const uint8_t* previous, uint8_t* out, size_t rowBytes,
                    size_t pixelBytes) {
    const size_t lead = pixelBytes < rowBytes ? pixelBytes : rowBytes;
    const bool wholePixels = (pixelBytes == 3 || pixelBytes == 4) && rowBytes % pixelBytes == 0;
    switch (filter) {
        case 0:
            std::memcpy(out, raw, rowBytes);
            return true;
        case 1:
            std::memcpy(out, raw, lead);
            for (size_t i = lead; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(raw[i] + out[i - pixelBytes]);
            return true;
        case 2:
            if (previous == nullptr) {
                std::memcpy(out, raw, rowBytes);
                return true;
            }
            for (size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(raw[i] + previous[i]);
            return true;
        case 3:
            if (previous != nullptr && wholePixels) {
                unaveragePixels(raw, previous, out, rowBytes, pixelBytes);
                return true;
            }
            for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(raw[i] + (previous != nullptr ? previous[i] >> 1 : 0));
            for (size_t i = lead; i < rowBytes; ++i) {
                const unsigned above = previous != nullptr ? previous[i] : 0u;
                out[i] = static_cast<uint8_t>(raw[i] + ((out[i - pixelBytes] + above) >> 1));
            }
            return true;
        case 4:
            if (previous == nullptr) return unfilterPngRow(1, raw, previous, out, rowBytes, pixelBytes);
            if (wholePixels) {
                unpaethPixels(raw, previous, out, rowBytes, pixelBytes);
                return true;
            }
            for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(raw[i] + previous[i]);
            for (size_t i = lead; i < rowBytes; ++i) {
                const int left = out[i - pixelBytes], above = previous[i], aboveLeft = previous[i - pixelBytes];
                const int estimate = left + above - aboveLeft;
                const int toLeft = std::abs(estimate - left), toAbove = std::abs(estimate - above),
                          toAboveLeft = std::abs(estimate - aboveLeft);
                const int predicted = toLeft <= toAbove && toLeft <= toAboveLeft ? left
                                      : toAbove <= toAboveLeft                  ? above
                                                                                : aboveLeft;
                out[i] = static_cast<uint8_t>(raw[i] + predicted);
            }
            return true;
        default: return false;
    }
}

}  // namespace colorquant
