#include "image/formats/header_size.h"

#include <webp/decode.h>

#include <algorithm>

#include "image/formats/format_structure.h"

namespace colorquant {

namespace {

using Bytes = std::span<const uint8_t>;

// Read where the caller has checked that the bytes lie within b.
uint32_t bigEndian(Bytes b, size_t at, size_t count) {
    return count == 2 ? bigEndian16(b.data() + at) : bigEndian32(b.data() + at);
}
uint32_t littleEndian(Bytes b, size_t at, size_t count) {
    return count == 2 ? littleEndian16(b.data() + at) : littleEndian32(b.data() + at);
}

// IHDR comes first, its width and height at bytes 16 and 20.
bool pngSize(Bytes b, uint64_t& width, uint64_t& height) {
    if (b.size() < 24 || bigEndian(b, 12, 4) != 0x49484452) return false;
    width = bigEndian(b, 16, 4);
    height = bigEndian(b, 20, 4);
    return true;
}

// The logical screen; the first frame may reach beyond it, which the decoder allows for, so the
// claim is the larger of the screen and the first image descriptor's extent, where that lies
// within head after the extensions before it.
bool gifSize(Bytes b, uint64_t& width, uint64_t& height) {
    if (b.size() < 13) return false;
    width = littleEndian(b, 6, 2);
    height = littleEndian(b, 8, 2);
    size_t at = 13 + static_cast<size_t>(gifColorTableBytes(b[10]));
    while (at + 2 < b.size() && b[at] == 0x21) {  // an extension: its label, then sub-blocks to an empty one
        at += 2;
        while (at < b.size() && b[at] != 0) at += size_t{b[at]} + 1;
        ++at;
    }
    if (at + 10 <= b.size() && b[at] == 0x2C) {
        width = std::max<uint64_t>(width, uint64_t(littleEndian(b, at + 1, 2)) + littleEndian(b, at + 5, 2));
        height = std::max<uint64_t>(height, uint64_t(littleEndian(b, at + 3, 2)) + littleEndian(b, at + 7, 2));
    }
    return true;
}

// The segments up to the first frame header, whose height and width follow its length and
// precision. Between segments, as libjpeg does, bytes that begin no marker are passed over: a
// byte other than 0xFF, the 0xFF fill before a marker's code, and 0xFF 0x00.
bool jpegSize(Bytes b, uint64_t& width, uint64_t& height) {
    size_t at = 2;
    while (at + 4 <= b.size()) {
        const uint8_t marker = b[at + 1];
        if (b[at] != 0xFF || marker == 0xFF || marker == 0x00) {
            ++at;
            continue;
        }
        if (jpegMarkerStandsAlone(marker)) {
            at += 2;
            continue;
        }
        const uint16_t length = bigEndian16(b.data() + at + 2);
        if (isJpegFrameMarker(marker)) {
            if (length < 7 || at + 9 > b.size()) return false;
            height = bigEndian(b, at + 5, 2);
            width = bigEndian(b, at + 7, 2);
            return true;
        }
        if (marker == 0xDA) return false;
        at = static_cast<size_t>(jpegSegmentEnd(at + 2, length));
    }
    return false;
}

// The first image file directory's ImageWidth (256) and ImageLength (257), SHORT or LONG.
bool tiffSize(Bytes b, uint64_t& width, uint64_t& height) {
    if (b.size() < 8 || b[2] + b[3] != 42) return false;  // BigTIFF (43) is not planned here
    const bool little = b[0] == 'I';
    const auto read = [&](size_t at, size_t count) {
        return little ? littleEndian(b, at, count) : bigEndian(b, at, count);
    };
    const uint64_t directory = read(4, 4);
    if (directory + 2 > b.size()) return false;
    const uint32_t entries = read(size_t(directory), 2);
    bool haveWidth = false;
    bool haveHeight = false;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t entry = directory + 2 + uint64_t{12} * i;
        if (entry + 12 > b.size()) return false;
        const uint32_t tag = read(size_t(entry), 2);
        const uint32_t type = read(size_t(entry) + 2, 2);
        if (tag != 256 && tag != 257) continue;
        const uint32_t value = type == 3 ? read(size_t(entry) + 8, 2) : type == 4 ? read(size_t(entry) + 8, 4) : 0;
        if (value == 0) return false;
        (tag == 256 ? width : height) = value;
        (tag == 256 ? haveWidth : haveHeight) = true;
    }
    return haveWidth && haveHeight;
}

bool webpSize(Bytes b, uint64_t& width, uint64_t& height) {
    int w = 0;
    int h = 0;
    if (!WebPGetInfo(b.data(), b.size(), &w, &h) || w < 1 || h < 1) return false;
    width = uint64_t(w);
    height = uint64_t(h);
    return true;
}

// The boxes inside [from, to) of an ISO file: calls found(type, content start, content end) for
// each whole one, stopping at the first that runs past the bytes given.
template <typename Found>
void eachBox(Bytes b, size_t from, size_t to, Found found) {
    size_t at = from;
    while (at + 8 <= to) {
        uint64_t size = bigEndian(b, at, 4);
        size_t header = 8;
        if (size == 1) {
            if (at + 16 > to) return;
            size = uint64_t{bigEndian(b, at + 8, 4)} << 32 | bigEndian(b, at + 12, 4);
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        if (size < header || size > to - at) return;
        found(bigEndian(b, at + 4, 4), at + header, at + size_t(size));
        at += size_t(size);
    }
}

constexpr uint32_t fourCc(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint8_t(text[3]);
}

// HEIC and AVIF: the largest image size among the properties (ispe) of the meta box, which
// comes before the coded data in the files phones and libheif write. The primary image is
// never larger than the largest, so the claim never falls short of what a decode takes.
bool heifSize(Bytes b, uint64_t& width, uint64_t& height) {
    bool found = false;
    uint64_t best = 0;
    eachBox(b, 0, b.size(), [&](uint32_t type, size_t from, size_t to) {
        if (type != fourCc("meta") || to - from < 4) return;
        eachBox(b, from + 4, to, [&](uint32_t metaType, size_t metaFrom, size_t metaTo) {
            if (metaType != fourCc("iprp")) return;
            eachBox(b, metaFrom, metaTo, [&](uint32_t propertiesType, size_t propertiesFrom, size_t propertiesTo) {
                if (propertiesType != fourCc("ipco")) return;
                eachBox(b, propertiesFrom, propertiesTo, [&](uint32_t property, size_t at, size_t end) {
                    // ispe: version and flags, then width and height of 32 bits.
                    if (property != fourCc("ispe") || end - at < 12) return;
                    const uint64_t w = bigEndian(b, at + 4, 4), h = bigEndian(b, at + 8, 4);
                    if (!found || w * h > best) {
                        width = w;
                        height = h;
                        best = w * h;
                        found = true;
                    }
                });
            });
        });
    });
    return found;
}

}  // namespace

bool claimedHeaderSize(PictureFormat format, std::span<const uint8_t> head, uint64_t& width, uint64_t& height) {
    switch (format) {
        case PictureFormat::png: return pngSize(head, width, height);
        case PictureFormat::gif: return gifSize(head, width, height);
        case PictureFormat::jpeg: return jpegSize(head, width, height);
        case PictureFormat::tiff: return tiffSize(head, width, height);
        case PictureFormat::webp: return webpSize(head, width, height);
        case PictureFormat::heic:
        case PictureFormat::avif: return heifSize(head, width, height);
        case PictureFormat::none: return false;
    }
    return false;
}

}  // namespace colorquant
