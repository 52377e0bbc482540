// Builds BMP files byte by byte, so tests can write exactly the headers and rows they need,
// including broken ones.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Where the built files go, and how they are written there.
#include "support/temp_folder.h"

namespace colorquant {

struct BmpBytes {
    std::vector<uint8_t> bytes;

    void put8(uint32_t value) { bytes.push_back(static_cast<uint8_t>(value)); }
    void put16(uint32_t value) {
        put8(value);
        put8(value >> 8);
    }
    void put32(uint32_t value) {
        put16(value & 0xFFFF);
        put16(value >> 16);
    }
    void putBytes(const std::vector<uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
    void patch32(size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.at(offset + static_cast<size_t>(i)) = static_cast<uint8_t>(value >> (8 * i));
    }
};

// The 14-byte file header: type, file size, reserved words, pixel data offset.
inline void putFileHeader(BmpBytes& b, uint32_t offset, size_t pixelBytes) {
    b.put8('B');
    b.put8('M');
    b.put32(offset + static_cast<uint32_t>(pixelBytes));
    b.put32(0);
    b.put32(offset);
}

// The fields of a file with a Windows information header; the defaults make a valid 24-bit
// bottom-up file once the rows are appended.
struct BmpFields {
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bitsPerPixel = 24;
    uint32_t compression = 0;
    uint32_t headerSize = 40;  // bytes after offset 14 up to the end of the header; extra are zero
    uint32_t colorsUsed = 0;
    uint16_t planes = 1;
    // Bytes between the end of the information header and the pixels: a palette, masks, a gap.
    std::vector<uint8_t> afterHeader;
    // Pixel data offset; 0 means right after afterHeader.
    uint32_t pixelDataOffset = 0;
};

// File header, information header, afterHeader and then the given pixel bytes as they are.
inline std::vector<uint8_t> makeBmp(const BmpFields& f, const std::vector<uint8_t>& pixelBytes) {
    const uint32_t natural = 14 + f.headerSize + static_cast<uint32_t>(f.afterHeader.size());
    const uint32_t offset = f.pixelDataOffset != 0 ? f.pixelDataOffset : natural;
    BmpBytes b;
    putFileHeader(b, offset, pixelBytes.size());
    b.put32(f.headerSize);
    b.put32(static_cast<uint32_t>(f.width));
    b.put32(static_cast<uint32_t>(f.height));
    b.put16(f.planes);
    b.put16(f.bitsPerPixel);
    b.put32(f.compression);
    b.put32(static_cast<uint32_t>(pixelBytes.size()));
    b.put32(2835);
    b.put32(2835);
    b.put32(f.colorsUsed);
    b.put32(0);
    b.bytes.resize(14 + f.headerSize, 0);
    b.putBytes(f.afterHeader);
    if (b.bytes.size() < offset) b.bytes.resize(offset, 0);
    b.putBytes(pixelBytes);
    return b.bytes;
}

// Rows as given, each followed by filler bytes up to a multiple of four. The filler is 0xEE, not
// zero, so a reader that takes it for pixels shows it.
inline std::vector<uint8_t> paddedRows(const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& row : rows) {
        out.insert(out.end(), row.begin(), row.end());
        while (out.size() % 4 != 0) out.push_back(0xEE);
    }
    return out;
}

// One palette color as a file stores it: blue, green, red.
using BgrEntry = std::array<uint8_t, 3>;

// Palette entries of four bytes (blue, green, red, unused), as after a Windows or OS/2 2.x
// header, or of three bytes, as after an OS/2 1.x header. The unused byte is 0x77, so a reader
// that takes it for a color shows it.
inline std::vector<uint8_t> paletteBytes(const std::vector<BgrEntry>& entries, size_t entrySize = 4) {
    std::vector<uint8_t> out;
    for (const BgrEntry& entry : entries) {
        out.insert(out.end(), entry.begin(), entry.end());
        if (entrySize == 4) out.push_back(0x77);
    }
    return out;
}

// The fields of a paletted file whose palette entries follow the header.
inline BmpFields palettedFields(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                                const std::vector<BgrEntry>& palette) {
    BmpFields f;
    f.width = width;
    f.height = height;
    f.bitsPerPixel = bits;
    f.compression = compression;
    f.afterHeader = paletteBytes(palette);
    return f;
}

// Little-endian 32-bit values, for masks stored after a header.
inline std::vector<uint8_t> le32Bytes(const std::vector<uint32_t>& values) {
    BmpBytes b;
    for (uint32_t value : values) b.put32(value);
    return b.bytes;
}

// A file with the 12-byte OS/2 1.x header: 16-bit width and height, 3-byte palette entries in
// afterHeader, no compression.
inline std::vector<uint8_t> makeOs2CoreBmp(uint16_t width, uint16_t height, uint16_t bitsPerPixel,
                                           const std::vector<uint8_t>& afterHeader,
                                           const std::vector<uint8_t>& pixelBytes) {
    const uint32_t offset = 14 + 12 + static_cast<uint32_t>(afterHeader.size());
    BmpBytes b;
    putFileHeader(b, offset, pixelBytes.size());
    b.put32(12);
    b.put16(width);
    b.put16(height);
    b.put16(1);
    b.put16(bitsPerPixel);
    b.putBytes(afterHeader);
    b.putBytes(pixelBytes);
    return b.bytes;
}

}  // namespace colorquant
