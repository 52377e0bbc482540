#include "image/formats/needed_bytes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/formats/format_structure.h"
#include "image/formats/heif_boxes.h"
#include "image/pixel_limit.h"

namespace colorquant {

namespace {

// Sums and products that stop at UINT64_MAX instead of wrapping: a size past the file is as
// good as any other.
uint64_t add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t times(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// Compressed data this many times the bytes of its picture's rows, and a MB besides, is more than
// any encoder writes (deflate's stored blocks add 5 bytes in 65535, fixed codes an eighth).
constexpr uint64_t kDataPerRawByte = 2;
constexpr uint64_t kDataSlack = uint64_t{1} << 20;

// A file read through a window of its bytes, so that a walk over many small chunks costs few
// reads and no memory beyond the window.
class FileWalk {
public:
    FileWalk(uint64_t size, const FileBytesReader& read) : size_(size), read_(read), window_(kWindowBytes) {}

    uint64_t size() const { return size_; }
    bool stopped() const { return stopped_; }
    // Why the walk stopped.
    const Failure& failure() const { return failure_; }

    // The count bytes at offset (count at most kWindowBytes); nullptr where the file ends
    // sooner, or a read failed (stopped() then).
    const uint8_t* bytes(uint64_t offset, size_t count) {
        if (stopped_ || offset > size_ || count > size_ - offset) return nullptr;
        if (offset >= windowAt_ && offset + count <= windowAt_ + windowLength_) return window_.data() + (offset - windowAt_);
        windowAt_ = offset;
        windowLength_ = static_cast<size_t>(std::min<uint64_t>(kWindowBytes, size_ - offset));
        if (failure_ = read_(offset, {window_.data(), windowLength_}); failure_.failed()) {
            stopped_ = true;
            windowLength_ = 0;
            return nullptr;
        }
        return window_.data();
    }

    // The bytes from offset to the end of the window, which is moved there if need be: at
    // least one byte; nullptr where the file ends at offset, or a read failed.
    const uint8_t* run(uint64_t offset, size_t& count) {
        if (bytes(offset, 1) == nullptr) return nullptr;
        count = static_cast<size_t>(windowAt_ + windowLength_ - offset);
        return window_.data() + (offset - windowAt_);
    }

    // Reads out.size() bytes at offset, which must lie within the file.
    bool readInto(uint64_t offset, std::span<uint8_t> out) {
        if (stopped_) return false;
        failure_ = read_(offset, out);
        stopped_ = failure_.failed();
        return !stopped_;
    }

    // Ends the walk with a refusal of the file.
    uint64_t refuse(const char* format, std::string why) {
        failure_ = Failure::damaged(format, std::move(why));
        stopped_ = true;
        return 0;
    }

private:
    static constexpr size_t kWindowBytes = size_t{64} << 10;
    uint64_t size_;
    const FileBytesReader& read_;
    Failure failure_;
    std::vector<uint8_t> window_;
    uint64_t windowAt_ = 0;
    size_t windowLength_ = 0;
    bool stopped_ = false;
};

std::string tooMuchMetadata(const char* what) {
    return "more than " + std::to_string(kMaxMetadataBytes >> 20) + " MB of " + what;
}

std::string tooMuchData(uint64_t allowed, uint64_t pixels) {
    return "more than " + std::to_string(allowed) + " bytes of compressed data for " + std::to_string(pixels) + " pixels";
}

// ---- PNG: chunks, each a length, a type, its data and a CRC.

// The IDAT bytes (with their chunks' own 12 bytes) a picture of this header can need; 0 where
// the header is refused anyway (libpng then stops at the first IDAT).
uint64_t pngDataAllowed(const uint8_t* header) {
    const uint64_t width = bigEndian32(header);
    const uint64_t height = bigEndian32(header + 4);
    const unsigned depth = header[8];
    const unsigned colorType = header[9];
    const unsigned channels = colorType == 0 || colorType == 3 ? 1 : colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 0;
    if (channels == 0 || depth == 0 || depth > 16 || width == 0 || height == 0 || width > kMaxPixelCount ||
        height > kMaxPixelCount || width * height > kMaxPixelCount) {
        return 0;
    }
    // Each row starts with its filter byte; interlacing adds at most seven passes' filter bytes
    // and partly filled bytes for each row.
    const uint64_t rowBytes = (width * channels * depth + 7) / 8;
    const uint64_t raw = height * (rowBytes + 1 + 14);
    return add(times(raw, kDataPerRawByte), kDataSlack);
}

bool isChunkType(const uint8_t* type) {
    return std::all_of(type, type + 4, [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

uint64_t pngNeeds(FileWalk& walk) {
    uint64_t at = 8;  // past the signature
    bool headerSeen = false;
    bool inData = false;
    uint64_t dataAllowed = 0;
    uint64_t pixels = 0;
    uint64_t data = 0;
    uint64_t metadata = 0;
    for (;;) {
        const uint8_t* chunk = walk.bytes(at, 8);
        if (chunk == nullptr) return walk.size();
        const uint32_t length = bigEndian32(chunk);
        const bool isData = std::memcmp(chunk + 4, "IDAT", 4) == 0;
        // A chunk libpng refuses, or the first after the data: libpng reads no further.
        if (length > 0x7FFFFFFFu || !isChunkType(chunk + 4) || (inData && !isData)) return at + 8;
        const uint64_t end = at + 12 + length;
        // One that runs past the file's end is the decoder's to tell: cut short.
        if (std::memcmp(chunk + 4, "IEND", 4) == 0 || end > walk.size()) return std::min(end, walk.size());
        if (!headerSeen) {
            if (std::memcmp(chunk + 4, "IHDR", 4) != 0 || length != 13) return at + 8;
            const uint8_t* header = walk.bytes(at + 8, 13);
            if (header == nullptr) return walk.size();
            dataAllowed = pngDataAllowed(header);
            pixels = uint64_t{bigEndian32(header)} * bigEndian32(header + 4);
            headerSeen = true;
        } else if (isData) {
            inData = true;
            // A header refused anyway: the decoder gives its reason at the first IDAT.
            if (dataAllowed == 0) return at + 8;
            if (end - at > dataAllowed - data) return walk.refuse("PNG", tooMuchData(dataAllowed, pixels));
            data += end - at;
        } else {
            metadata += end - at;
            if (metadata > kMaxMetadataBytes) return walk.refuse("PNG", tooMuchMetadata("other chunks before the picture"));
        }
        at = end;
    }
}

// ---- JPEG: marker segments to the end of image; the frame's size bounds the scans' data.

// Entropy-coded data of no real file comes near this many bytes a sample (8-bit samples take
// at most a few bytes even at the highest quality; byte stuffing at most doubles that).
constexpr uint64_t kJpegBytesPerSample = 16;
// libjpeg passes over bytes between segments that are no marker, to the end of the file if it
// must; this many in a row are no file's, and the file is refused.
constexpr uint64_t kMaxStrayBytes = uint64_t{1} << 16;

// libjpeg reads a file of several scans (progressive, or one component at a time) to its end
// before the first row, with whatever segments stand between the scans; so the walk goes on
// through the scans. Their entropy-coded data holds no marker but restarts (0xFF is stuffed as
// 0xFF 0x00), and it cannot be told from stray bytes after it: both count as data.
uint64_t jpegNeeds(FileWalk& walk) {
    uint64_t at = 2;  // past the start of image
    uint64_t samples = 0;
    bool frameSeen = false;
    bool scanSeen = false;
    uint64_t dataAllowed = 0;
    uint64_t data = 0;
    uint64_t metadata = 0;
    for (;;) {
        // A marker: 0xFF, perhaps more 0xFF as fill, then its code; anything else is stray, or
        // a scan's data.
        const uint64_t strayFrom = at;
        uint8_t marker = 0;
        for (;;) {
            size_t count = 0;
            const uint8_t* run = walk.run(at, count);
            if (run == nullptr) return walk.size();
            const auto* fill = static_cast<const uint8_t*>(std::memchr(run, 0xFF, count));
            const size_t skipped = fill == nullptr ? count : static_cast<size_t>(fill - run);
            at += skipped;
            data += scanSeen ? skipped : 0;
            // Past the data bound the decoder is left to say what it makes of the cut.
            if (scanSeen && data > dataAllowed) return at;
            if (!scanSeen && at - strayFrom > kMaxStrayBytes) {
                return walk.refuse("JPEG", "more than " + std::to_string(kMaxStrayBytes >> 10) +
                                               " kB of bytes that are no marker at byte " + std::to_string(strayFrom));
            }
            if (fill == nullptr) continue;
            const uint8_t* byte = walk.bytes(at, 2);
            if (byte == nullptr) return walk.size();
            ++at;
            if (byte[1] == 0xFF) continue;
            if (byte[1] == 0x00) {
                ++at;
                data += scanSeen ? 2 : 0;
                continue;
            }
            marker = byte[1];
            ++at;
            break;
        }
        if (marker == 0xD9) return at;  // end of image
        if (jpegMarkerStandsAlone(marker)) continue;
        const uint8_t* segment = walk.bytes(at, 2);
        if (segment == nullptr) return walk.size();
        // A frame header or scan header this short is refused whatever follows; reading on
        // costs bytes only.
        const uint64_t end = jpegSegmentEnd(at, bigEndian16(segment));
        if (isJpegFrameMarker(marker) && !frameSeen) {
            const uint8_t* frame = walk.bytes(at + 2, 6);
            if (frame == nullptr) return walk.size();
            samples = uint64_t{bigEndian16(frame + 1)} * bigEndian16(frame + 3) * frame[5];
            frameSeen = true;
        } else if (marker == 0xDA) {
            if (!frameSeen) return end;  // refused: a scan before the frame
            if (!scanSeen) dataAllowed = add(times(samples, kJpegBytesPerSample), 4 * kDataSlack);
            scanSeen = true;
        } else {
            metadata += 2 + (end - at);
            // Past the first scan nothing is refused: a file of one scan has what it needs, and
            // the decoder says what it makes of the cut in one of several.
            if (metadata > kMaxMetadataBytes) {
                return scanSeen ? at : walk.refuse("JPEG", tooMuchMetadata("marker segments before the picture"));
            }
        }
        at = end;
    }
}

// ---- GIF: blocks up to the end of the first frame, the only one decoded.

// Where a run of sub-blocks from at ends (each a length byte and that many bytes, the last of
// length 0); allowed + 1 bytes after at where it runs on past allowed bytes.
uint64_t subBlocksEnd(FileWalk& walk, uint64_t at, uint64_t allowed) {
    const uint64_t start = at;
    for (;;) {
        if (at - start > allowed) return start + allowed + 1;
        const uint8_t* length = walk.bytes(at, 1);
        if (length == nullptr) return walk.size();
        at += 1 + *length;
        if (*length == 0) return at;
    }
}

// LZW codes are at most 12 bits, and each gives at least one pixel; with a clear code after
// every one, 24 bits a pixel.
constexpr uint64_t kGifBytesPerPixel = 3;

uint64_t gifNeeds(FileWalk& walk) {
    const uint8_t* screen = walk.bytes(0, 13);
    if (screen == nullptr) return walk.size();
    uint64_t at = 13 + gifColorTableBytes(screen[10]);
    uint64_t metadata = 0;
    for (;;) {
        const uint8_t* block = walk.bytes(at, 1);
        if (block == nullptr) return walk.size();
        if (*block == 0x3B) return at + 1;  // the trailer
        if (*block == 0x21) {  // an extension: its label, then sub-blocks
            const uint64_t end = subBlocksEnd(walk, at + 2, kMaxMetadataBytes - metadata + 1);
            if (end >= walk.size()) return walk.size();
            metadata += end - at;
            if (metadata > kMaxMetadataBytes) return walk.refuse("GIF", tooMuchMetadata("extensions before the picture"));
            at = end;
            continue;
        }
        if (*block != 0x2C) return at + 1;  // giflib refuses what is no block
        const uint8_t* frame = walk.bytes(at, 10);
        if (frame == nullptr) return walk.size();
        const uint64_t pixels = uint64_t{littleEndian16(frame + 5)} * littleEndian16(frame + 7);
        // After the descriptor and its color table, the LZW code size and the data.
        const uint64_t data = at + 10 + gifColorTableBytes(frame[9]) + 1;
        const uint64_t allowed = add(times(pixels, kGifBytesPerPixel), kDataSlack);
        const uint64_t end = subBlocksEnd(walk, data, allowed);
        return end - data > allowed ? walk.refuse("GIF", tooMuchData(allowed, pixels)) : end;
    }
}

// ---- WebP: RIFF chunks, read to the container's end as libwebp wants it.

// A lossless picture stores no more than this many bytes a pixel (four channels, and codes
// that outgrow eight bits a sample).
constexpr uint64_t kWebpBytesPerPixel = 8;

// The pixels a VP8 or VP8L chunk's own header gives; 0 where it has none.
uint64_t bitstreamPixels(FileWalk& walk, uint64_t data, bool lossless) {
    const uint8_t* head = walk.bytes(data, 10);
    if (head == nullptr) return 0;
    if (lossless) {
        if (head[0] != 0x2F) return 0;
        const uint32_t bits = littleEndian32(head + 1);
        return uint64_t{(bits & 0x3FFF) + 1} * (((bits >> 14) & 0x3FFF) + 1);
    }
    if (head[3] != 0x9D || head[4] != 0x01 || head[5] != 0x2A) return 0;
    return uint64_t{littleEndian16(head + 6) & 0x3FFFu} * (littleEndian16(head + 8) & 0x3FFFu);
}

uint64_t webpNeeds(FileWalk& walk) {
    const uint8_t* riff = walk.bytes(0, 12);
    if (riff == nullptr) return walk.size();
    const uint64_t riffEnd = 8 + uint64_t{littleEndian32(riff + 4)};
    const uint64_t end = std::min(riffEnd, walk.size());
    uint64_t at = 12;
    uint64_t metadata = 0;
    while (at < end && end - at >= 8) {
        const uint8_t* chunk = walk.bytes(at, 8);
        if (chunk == nullptr) return walk.size();
        const uint64_t length = littleEndian32(chunk + 4);
        const uint64_t chunkEnd = at + 8 + length + (length & 1);
        const bool lossy = std::memcmp(chunk, "VP8 ", 4) == 0;
        const bool lossless = std::memcmp(chunk, "VP8L", 4) == 0;
        if (lossy || lossless) {
            const uint64_t pixels = bitstreamPixels(walk, at + 8, lossless);
            const uint64_t allowed = add(times(pixels, kWebpBytesPerPixel), kDataSlack);
            if (length > allowed) return walk.refuse("WebP", tooMuchData(allowed, pixels));
        } else if (chunkEnd <= end && std::memcmp(chunk, "ANMF", 4) != 0 && std::memcmp(chunk, "ALPH", 4) != 0) {
            // libwebp passes over chunks it does not know, whatever their names.
            metadata += chunkEnd - at;
            if (metadata > kMaxMetadataBytes) return walk.refuse("WebP", tooMuchMetadata("chunks that hold no pixels"));
        }
        at = chunkEnd;
    }
    return riffEnd;
}

// HEIC and AVIF: as far as the top-level boxes reach (heif_boxes.h); a box claiming more than
// the file holds leaves the rest of the file to the decoder, which says it is cut short. The
// boxes that hold no pixels (all but mdat) may not add up to more than kMaxMetadataBytes.
uint64_t heifNeeds(FileWalk& walk, const char* format) {
    uint64_t metadata = 0;
    bool refused = false;
    const HeifBoxes boxes = heifBoxes(
        walk.size(), [&](uint64_t at, size_t count) { return walk.bytes(at, count); },
        [&](const uint8_t* header, uint64_t at, uint64_t end) {
            if (std::memcmp(header + 4, "mdat", 4) == 0) return true;
            metadata += end - at;
            refused = metadata > kMaxMetadataBytes;
            return !refused;
        });
    if (refused) return walk.refuse(format, tooMuchMetadata("boxes that hold no pixels"));
    if (walk.stopped()) return 0;
    return boxes.end;
}

}  // namespace

Failure neededFileBytes(PictureFormat format, uint64_t fileSize, const FileBytesReader& read, uint64_t& needed) {
    FileWalk walk(fileSize, read);
    uint64_t end = fileSize;
    switch (format) {
        case PictureFormat::png: end = pngNeeds(walk); break;
        case PictureFormat::jpeg: end = jpegNeeds(walk); break;
        case PictureFormat::gif: end = gifNeeds(walk); break;
        case PictureFormat::webp: end = webpNeeds(walk); break;
        case PictureFormat::heic:
        case PictureFormat::avif: end = heifNeeds(walk, pictureFormatName(format)); break;
        // TIFF is read where libtiff seeks (decodeTiffFile), never into memory.
        case PictureFormat::tiff:
        case PictureFormat::none: break;
    }
    if (walk.stopped()) return walk.failure();
    needed = std::min(end, fileSize);
    return {};
}

}  // namespace colorquant
