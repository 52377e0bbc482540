#include "image/bmp/bmp_headers.h"

#include <algorithm>
#include <array>

namespace colorquant {

namespace {

// The information headers this reader knows. Every longer header begins with the fields of
// the shorter ones, so one reader serves them all, stopping where each header ends.
struct HeaderKind {
    uint32_t size;
    HeaderFamily family;
    uint32_t masksInside;  // channel masks the header itself holds (red, green, blue, alpha)
};

constexpr std::array<HeaderKind, 8> kHeaderKinds = {{
    {12, HeaderFamily::os2Core, 0},   // OS/2 1.x BITMAPCOREHEADER
    {16, HeaderFamily::os2V2, 0},     // OS/2 2.x, cut after the bit count
    {40, HeaderFamily::windows, 0},   // BITMAPINFOHEADER
    {52, HeaderFamily::windows, 3},   // BITMAPV2INFOHEADER (Adobe)
    {56, HeaderFamily::windows, 4},   // BITMAPV3INFOHEADER (Adobe)
    {64, HeaderFamily::os2V2, 0},     // OS/2 2.x BITMAPINFOHEADER2
    {108, HeaderFamily::windows, 4},  // BITMAPV4HEADER
    {124, HeaderFamily::windows, 4},  // BITMAPV5HEADER
}};

const HeaderKind* findHeaderKind(uint32_t size) {
    const auto* found = std::find_if(kHeaderKinds.begin(), kHeaderKinds.end(),
                                     [size](const HeaderKind& kind) { return kind.size == size; });
    return found == kHeaderKinds.end() ? nullptr : found;
}

ChannelMasks readMasks(ByteSpan bytes, size_t offset, uint32_t count) {
    ChannelMasks masks;
    masks.red = readLe32(bytes, offset);
    masks.green = readLe32(bytes, offset + 4);
    masks.blue = readLe32(bytes, offset + 8);
    if (count == 4) masks.alpha = readLe32(bytes, offset + 12);
    return masks;
}

}  // namespace

bool isKnownHeaderSize(uint32_t size) { return findHeaderKind(size) != nullptr; }

bool hasBmpSignature(ByteSpan file) { return file.size() >= 2 && file[0] == 'B' && file[1] == 'M'; }

BmpStatus parseBmpHeaders(ByteSpan file, BmpHeaders& headers) {
    // The signature is not required (other two-letter types exist, and some writers get it
    // wrong), but without it only a known header size makes the bytes a BMP: a text file is
    // then "not a picture", not a BMP of a strange kind.
    const bool marked = hasBmpSignature(file);
    if (file.size() < kFileHeaderSize + 4) return marked ? BmpStatus::truncated : BmpStatus::notBmp;
    BmpHeaders& h = headers;
    h = BmpHeaders{};
    h.fileSize = readLe32(file, 2);
    h.reserved1 = readLe16(file, 6);
    h.reserved2 = readLe16(file, 8);
    h.pixelDataOffset = readLe32(file, 10);
    h.headerSize = readLe32(file, 14);
    const HeaderKind* kind = findHeaderKind(h.headerSize);
    if (kind == nullptr) return marked ? BmpStatus::unsupportedFormat : BmpStatus::notBmp;
    if (file.size() < uint64_t{kFileHeaderSize} + h.headerSize) return BmpStatus::truncated;
    h.family = kind->family;

    const ByteSpan info = file.subspan(kFileHeaderSize, h.headerSize);
    if (h.family == HeaderFamily::os2Core) {
        // Unsigned 16-bit sizes: a core file cannot be stored top row first.
        h.width = readLe16(info, 4);
        h.height = readLe16(info, 6);
        h.planes = readLe16(info, 8);
        h.bitsPerPixel = readLe16(info, 10);
        h.paletteEntrySize = 3;
    } else {
        h.width = readLe32Signed(info, 4);
        h.height = readLe32Signed(info, 8);
        h.planes = readLe16(info, 12);
        h.bitsPerPixel = readLe16(info, 14);
    }
    if (h.headerSize >= 40) {
        h.compression = readLe32(info, 16);
        h.imageSize = readLe32(info, 20);
        h.xResolution = readLe32Signed(info, 24);
        h.yResolution = readLe32Signed(info, 28);
        h.colorsUsed = readLe32(info, 32);
        h.importantColors = readLe32(info, 36);
    }
    h.paletteOffset = uint64_t{kFileHeaderSize} + h.headerSize;

    const bool bitFields = h.family == HeaderFamily::windows &&
                           (h.compression == kCompressionBitFields || h.compression == kCompressionAlphaBitFields);
    if (bitFields) {
        if (kind->masksInside > 0) {
            h.masks = readMasks(info, 40, kind->masksInside);
        } else {
            // A 40-byte header is followed by the masks it has no room for.
            const uint32_t count = h.compression == kCompressionAlphaBitFields ? 4 : 3;
            if (file.size() < h.paletteOffset + 4 * count) return BmpStatus::truncated;
            h.masks = readMasks(file, h.paletteOffset, count);
            h.paletteOffset += 4 * count;
        }
    }
    return BmpStatus::ok;
}

}  // namespace colorquant
