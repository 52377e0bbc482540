// What the two walks over a file's structure before it is decoded (header_size: the size the
// header claims; needed_bytes: how far the decoder can read) both go by, so that they read
// the formats alike: byte order, which JPEG markers carry a length and which begin a frame,
// and the size of a GIF color table.
#pragma once

#include <cstdint>

namespace colorquant {

inline uint16_t bigEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline uint16_t littleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
inline uint32_t littleEndian32(const uint8_t* p) {
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// The start of image, the restart markers and TEM stand alone: no length follows them.
inline bool jpegMarkerStandsAlone(uint8_t marker) {
    return marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// Where the next marker is sought after a segment whose length field (counting itself) lies at
// lengthAt: libjpeg takes a length below 2 for a segment of no data, which an APPn, COM or DNL
// segment may be, and seeks the next marker right after the length.
inline uint64_t jpegSegmentEnd(uint64_t lengthAt, uint16_t length) { return lengthAt + (length < 2 ? 2 : length); }

// SOF0 to SOF15 but DHT, JPG and DAC: a frame header, its precision, height and width after
// its length.
inline bool isJpegFrameMarker(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The bytes of the color table that a GIF screen or image descriptor's flags announce.
inline uint64_t gifColorTableBytes(uint8_t flags) { return (flags & 0x80) != 0 ? uint64_t{3} << ((flags & 7) + 1) : 0; }

}  // namespace colorquant
