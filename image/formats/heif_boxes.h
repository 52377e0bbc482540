// The top-level boxes of a HEIC or AVIF file (ftyp, meta, mdat...), walked one rule for the
// reading of the file (how far it is needed) and for the decoder (what libheif is given), so
// that both agree on where the file ends.
#pragma once

#include <algorithm>
#include <cstdint>

namespace colorquant {

struct HeifBoxes {
    uint64_t end = 0;  // the bytes the boxes take, from the start of the file
    bool cut = false;  // a box claims more bytes than the file holds
};

// header(at, count) gives count bytes at offset at (count 8 or 16, within the file), or null
// where they cannot be read. box(header, at, end) is told of each box; false stops the walk.
// The walk ends where no box can stand: fewer than 8 bytes left, a type that is not four
// letters (appended bytes, a hole), a size smaller than its header. A size of 0 runs to the end.
template <typename Header, typename Box>
HeifBoxes heifBoxes(uint64_t fileSize, Header header, Box box) {
    uint64_t at = 0;
    while (fileSize - at >= 8) {
        const uint8_t* bytes = header(at, fileSize - at >= 16 ? 16 : 8);
        if (bytes == nullptr) return {at, false};
        if (!std::all_of(bytes + 4, bytes + 8, [](uint8_t c) { return c >= 0x20 && c < 0x7F; })) return {at, false};
        uint64_t size = uint64_t{bytes[0]} << 24 | uint64_t{bytes[1]} << 16 | uint64_t{bytes[2]} << 8 | bytes[3];
        uint64_t headerBytes = 8;
        if (size == 1) {
            if (fileSize - at < 16) return {fileSize, true};
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | bytes[i];
            headerBytes = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < headerBytes) return {at, false};
        if (size > fileSize - at) return {fileSize, true};
        if (!box(bytes, at, at + size)) return {at, false};
        at += size;
    }
    return {at, false};
}

}  // namespace colorquant
