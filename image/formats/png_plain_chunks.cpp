#include "image/formats/png_plain_chunks.h"

#include <libdeflate.h>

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

}  // namespace colorquant
