/*
 * Builds picture files in memory that test a loader's limits: headers that claim far more than the
 * data holds, streams that end early, tiny files that decode to huge pictures, and large honest
 * files that must still load. Byte-order helpers feed small container builders (PNG chunks, a TIFF
 * directory, RIFF chunks, ISO boxes), and the per-format builders either write a file from those
 * or take a valid file from an encoder and cut, patch or extend it. hostileFiles ties them into a
 * table in which each entry pairs a deferred builder with the loader to call and the outcome to
 * expect. The builders share no mutable state, so entries can be built in any order.
 */
#include "support/hostile_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace colorquant {

namespace {

// The builders return plain bytes and have no way to report an error, so a fixture that cannot be
// made stops the program here. Carrying on would let a test fail, or pass, for a reason unrelated
// to the loader.
[[noreturn]] void writerFailed(const char* what) {
    std::fprintf(stderr, "hostile file writer: %s\n", what);
    std::abort();
}

// Most significant byte first, as PNG and ISO boxes store numbers: 0x7FFFFFF0 becomes 7F FF FF F0.
void put32be(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Keeps the low 16 bits and silently drops the rest, so a caller has to make sure the value fits.
void put16le(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32le(Bytes& out, uint32_t v) {
    put16le(out, v & 0xFFFF);
    put16le(out, v >> 16);
}

// Makes a complete zlib stream at level 9. The buffer starts at zlib's worst-case size; compress2
// then overwrites size with the length it really used, and the resize trims to that. Without the
// trim, stray zero bytes would follow the stream inside the chunk.
Bytes compressed(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK) writerFailed("zlib");
    out.resize(size);
    return out;
}

// Writes a well-formed chunk: length, type, data, CRC. The length counts the data alone, while the
// CRC covers type and data but not the length, which is why the position of the type is
// remembered. The type must be exactly four characters, since the CRC length adds a fixed 4.
void appendChunk(Bytes& png, const std::string& type, const Bytes& data) {
    put32be(png, static_cast<uint32_t>(data.size()));
    const size_t typeAt = png.size();
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0, nullptr, 0), png.data() + typeAt, static_cast<uInt>(data.size() + 4));
    put32be(png, static_cast<uint32_t>(crc));
}

// The signature and a 13-byte IHDR with a correct CRC. Width, height, depth and color type go in
// unchecked, so callers can claim sizes that their data does not back.
Bytes pngHead(uint32_t width, uint32_t height, int bitDepth, int colorType, bool interlaced) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put32be(header, width);
    put32be(header, height);
    // The two fixed zeros are the compression and filter methods, the one value PNG defines for
    // each.
    header.insert(header.end(), {static_cast<uint8_t>(bitDepth), static_cast<uint8_t>(colorType), 0, 0,
                                 static_cast<uint8_t>(interlaced ? 1 : 0)});
    appendChunk(png, "IHDR", header);
    return png;
}

// A 1 x 1 PNG's header, then a chunk of the given type whose length claims nearly 2 GiB and
// whose data ends after a couple of hundred bytes, with the file.
Bytes pngClaimingChunk(const std::string& type) {
    Bytes png = pngHead(1, 1, 8, 2, false);
    // The length is written by hand because appendChunk would store the true one. It stays below
    // PNG's limit of 2^31 - 1, so the number is legal in itself and the shortage shows when the
    // data runs out.
    put32be(png, 0x7FFFFFF0);
    png.insert(png.end(), type.begin(), type.end());
    const std::string text = "Comment";
    png.insert(png.end(), text.begin(), text.end());
    // The zero ends the keyword, as a text chunk needs.
    png.push_back(0);
    // The head takes 33 bytes, length and type 8, the keyword and its zero 8: 49 in all, so 188
    // filler bytes follow. No CRC, IDAT or IEND comes after them.
    png.resize(237, 'x');
    return png;
}

// zTXt chunks of a few kB, each inflating to megabytes, before the pixels of a 1 x 1 picture.
Bytes pngOfTextBombs(int count) {
    // A zTXt body: the keyword, its terminating zero, and compression method 0 (deflate), after
    // which the zlib stream follows directly.
    Bytes text = {'B', 'o', 'm', 'b', 0, 0};
    const Bytes zeros(7'900'000, 'A');
    const Bytes packed = compressed(zeros);
    text.insert(text.end(), packed.begin(), packed.end());
    // The text is compressed once and the finished chunk copied count times, so building many
    // chunks costs little time.
    std::vector<PngChunk> chunks(static_cast<size_t>(count), PngChunk{"zTXt", text});
    // One row: filter type 0, then one RGB pixel. The picture is complete, so the text chunks are
    // the only burden in the file.
    return pngFromRows(1, 1, 8, 2, false, {0, 10, 20, 30}, chunks);
}

// Filtered rows of zeros, fewer than the header asks for: the data ends early, in a valid stream.
Bytes zeroRows(size_t bytes) { return Bytes(bytes, 0); }

// ---- JPEG

std::vector<uint8_t> flatSamples(int32_t width, int32_t height, int components) {
    std::vector<uint8_t> samples(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(components));
    // A faint ramp, so that the AC coefficients are not all zero and every scan has work.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(100 + (i / 7) % 5);
    // Values stay within 100 to 104, each held for seven samples: sample 7 is 101, and sample 35
    // is back at 100.
    return samples;
}

// A linear congruential generator with a fixed seed, so every run produces the same bytes. The
// arithmetic wraps modulo 2^32, and the top byte is taken because the low bits of such a generator
// repeat after short periods. Noise compresses badly, which keeps the coded data long enough to be
// cut in the middle.
std::vector<uint8_t> noiseSamples(int32_t width, int32_t height, int components) {
    std::vector<uint8_t> samples(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(components));
    uint32_t state = 12345;
    for (uint8_t& s : samples) {
        state = state * 1103515245u + 12345u;
        s = static_cast<uint8_t>(state >> 24);
    }
    return samples;
}

// The component count chosen here sizes both the samples and the scan script, so the two agree.
// Any value other than grey is treated as three components; a four-component color type would get
// too few samples.
Bytes scanChainJpeg(int32_t side, JpegColors colors, bool arithmetic) {
    const int components = colors == JpegColors::grey ? 1 : 3;
    return encodeJpeg({.width = side, .height = side, .colors = colors, .hSampling = 1, .vSampling = 1,
                       .progressive = true, .arithmetic = arithmetic, .quality = 95,
                       .samples = flatSamples(side, side, components), .scans = longestScanChain(components)});
}

// A sequential JPEG of one scan per component, cut just before its last scan.
Bytes multiScanJpegCutBeforeLastScan(int32_t side) {
    // Each scan carries all 64 coefficients of one component, which keeps the file sequential
    // although it has three scans.
    Bytes jpeg = encodeJpeg({.width = side, .height = side, .hSampling = 1, .vSampling = 1, .samples = noiseSamples(side, side, 3),
                             .scans = {{.components = {0}, .lastCoefficient = 63}, {.components = {1}, .lastCoefficient = 63},
                                       {.components = {2}, .lastCoefficient = 63}}});
    // Finds the last start-of-scan marker, FF DA. Coded data cannot imitate it, because JPEG
    // follows an FF data byte with a stuffed zero.
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i;
    }
    // The marker goes too, so the file holds two whole scans, nothing of the third component, and
    // no end-of-image marker.
    jpeg.resize(lastScan);
    return jpeg;
}

// Keeps three fifths of the bytes. Multiplying before dividing avoids integer division turning 3 /
// 5 into 0. With noise as the picture the coded data far outweighs the headers, so the cut falls
// inside the scan.
Bytes cutArithmeticJpeg(int32_t side) {
    Bytes jpeg = encodeJpeg({.width = side, .height = side, .arithmetic = true, .samples = noiseSamples(side, side, 3)});
    jpeg.resize(jpeg.size() * 3 / 5);
    return jpeg;
}

// ---- TIFF, written by hand so that the tags may lie about the data

struct TiffEntry {
    uint16_t tag;
    uint16_t type;  // 3 SHORT, 4 LONG
    // Type 3 values are written as two bytes each and all others as four; the entry's count field
    // is the number of values, not of bytes.
    std::vector<uint32_t> values;
};

// A little-endian TIFF of one page: its entries (in tag order), then its one strip or tile of
// data, whose offset and byte count the entries named offsetsTag and countsTag receive.
Bytes tiffByHand(std::vector<TiffEntry> entries, uint16_t offsetsTag, uint16_t countsTag, const Bytes& data) {
    // The offset is a placeholder: where the data starts is known only after the directory and the
    // values outside it have been laid out. The byte count is the true size of data, so what a
    // caller falsifies is the geometry in the other tags.
    entries.push_back({offsetsTag, 4, {0}});
    entries.push_back({countsTag, 4, {static_cast<uint32_t>(data.size())}});
    // TIFF wants entries in ascending tag order, and the two just added belong among the others.
    // Callers can therefore list theirs in any order.
    std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    Bytes out = {'I', 'I', 42, 0};
    put32le(out, 8);
    // A 2-byte entry count, 12 bytes per entry, and the 4-byte offset of the next directory. The
    // size is needed up front, as entries store absolute positions of values that come after the
    // directory.
    const size_t ifdBytes = 2 + entries.size() * 12 + 4;
    size_t extraAt = 8 + ifdBytes;
    Bytes extra;
    Bytes ifd;
    put16le(ifd, static_cast<uint32_t>(entries.size()));
    size_t offsetField = 0;
    for (const TiffEntry& e : entries) {
        put16le(ifd, e.tag);
        put16le(ifd, e.type);
        put32le(ifd, static_cast<uint32_t>(e.values.size()));
        const size_t unit = e.type == 3 ? 2 : 4;
        Bytes values;
        for (uint32_t v : e.values) unit == 2 ? put16le(values, v) : put32le(values, v);
        // Tag, type and count of this entry are already in ifd, so its end is where the value
        // field begins; the 8 accounts for the file header that will precede it.
        if (e.tag == offsetsTag) offsetField = 8 + ifd.size();
        // Values of up to four bytes sit in the entry itself, padded with zeros: a single SHORT 5
        // is 05 00 00 00. Longer ones go to extra and the entry holds their file position, as with
        // the three SHORTs 8, 8, 8, which take six bytes.
        if (values.size() <= 4) {
            values.resize(4, 0);
            ifd.insert(ifd.end(), values.begin(), values.end());
        } else {
            put32le(ifd, static_cast<uint32_t>(extraAt + extra.size()));
            extra.insert(extra.end(), values.begin(), values.end());
        }
    }
    // A next-directory offset of zero ends the chain: one page.
    put32le(ifd, 0);
    out.insert(out.end(), ifd.begin(), ifd.end());
    out.insert(out.end(), extra.begin(), extra.end());
    // Now the data's position is fixed, and it replaces the placeholder. With tiffWithHugeTile's
    // ten entries the directory takes 126 bytes, the extra values start at 134 and take 6, so the
    // data starts at 140.
    const auto dataAt = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[offsetField + static_cast<size_t>(i)] = static_cast<uint8_t>(dataAt >> (8 * i));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A file uses either the strip pair or the tile pair of offsets and counts; the pair handed to
// tiffByHand must match the layout tags in its entries.
constexpr uint16_t kTagWidth = 256, kTagHeight = 257, kTagBits = 258, kTagCompression = 259, kTagPhotometric = 262,
                   kTagStripOffsets = 273, kTagSamples = 277, kTagRowsPerStrip = 278, kTagStripCounts = 279,
                   kTagTileWidth = 322, kTagTileHeight = 323, kTagTileOffsets = 324, kTagTileCounts = 325,
                   kTagExtraSamples = 338;

// An RGB LZW picture of side x side in tiles of tileSide x tileSide, of which only the first is
// stored, in dataBytes bytes of LZW codes that end early.
Bytes tiffWithHugeTile(uint32_t side, uint32_t tileSide, size_t dataBytes) {
    // tileSide must be at least side for the one stored tile to cover the picture. A tile of 16384
    // x 16384 RGB decodes to 805,306,368 bytes, claimed here by 1960 bytes of data.
    return tiffByHand({{kTagWidth, 4, {side}}, {kTagHeight, 4, {side}}, {kTagBits, 3, {8, 8, 8}}, {kTagCompression, 3, {5}},
                       {kTagPhotometric, 3, {2}}, {kTagSamples, 3, {3}}, {kTagTileWidth, 4, {tileSide}},
                       {kTagTileHeight, 4, {tileSide}}},
                      kTagTileOffsets, kTagTileCounts, Bytes(dataBytes, 0));
}

// Rows per strip equals the height, so a single strip holds the whole picture. Four 16-bit samples
// make 8 bytes per pixel: a side of 16384 claims 2,147,483,648 bytes. The extra sample value 2
// marks the fourth sample as alpha not multiplied into the colors.
Bytes tiffWithOneHugeStrip(uint32_t side, size_t dataBytes) {
    return tiffByHand({{kTagWidth, 4, {side}}, {kTagHeight, 4, {side}}, {kTagBits, 3, {16, 16, 16, 16}},
                       {kTagCompression, 3, {5}}, {kTagPhotometric, 3, {2}}, {kTagSamples, 3, {4}},
                       {kTagRowsPerStrip, 4, {side}}, {kTagExtraSamples, 3, {2}}},
                      kTagStripOffsets, kTagStripCounts, Bytes(dataBytes, 0));
}

// The LZW codes libtiff writes for an RGB picture in one strip: they stand between the 8-byte
// header and the directory libtiff writes after them.
Bytes lzwCodes(uint32_t width, uint32_t height) {
    // Rows per strip equal to the height gives one unbroken run of codes; several strips would
    // each start their own LZW stream.
    const Bytes tiff = encodeTiff({.width = width, .height = height, .compression = 5, .rowsPerStrip = height,
                                   .samples = noiseSamples(static_cast<int32_t>(width), static_cast<int32_t>(height), 3)});
    // Bytes 4 to 7 of a TIFF header give the directory's position, read here as little-endian, and
    // so the end of the codes.
    const uint32_t directory = uint32_t{tiff[4]} | uint32_t{tiff[5]} << 8 | uint32_t{tiff[6]} << 16 | uint32_t{tiff[7]} << 24;
    return Bytes(tiff.begin() + 8, tiff.begin() + directory);
}

// A tiled TIFF of one 16 x 16 tile whose LZW codes end before their end code.
Bytes tiffWithCutTile() {
    // A strip 16 pixels wide and 16 high holds its pixels in the same order as a 16 x 16 tile, so
    // the codes can be moved from one to the other. tiffByHand records the halved length, so the
    // directory agrees with the file and the shortage appears only when the tile is decoded.
    Bytes codes = lzwCodes(16, 16);
    codes.resize(codes.size() / 2);
    return tiffByHand({{kTagWidth, 4, {16}}, {kTagHeight, 4, {16}}, {kTagBits, 3, {8, 8, 8}}, {kTagCompression, 3, {5}},
                       {kTagPhotometric, 3, {2}}, {kTagSamples, 3, {3}}, {kTagTileWidth, 4, {16}}, {kTagTileHeight, 4, {16}}},
                      kTagTileOffsets, kTagTileCounts, codes);
}

// ---- WebP

// A lossless bitstream whose five prefix codes hold one symbol each, so that every pixel costs
// no bits at all: a valid picture of any size in a few bytes.
Bytes trivialLosslessWebp(uint32_t side) {
    Bytes bits;
    uint64_t accumulator = 0;
    int filled = 0;
    // Packs fields least significant bit first, as VP8L reads them. Fewer than 8 bits wait between
    // calls and the widest field is 14, so the accumulator has ample room. Values are not masked:
    // one wider than count would spill into the next field.
    auto put = [&](uint32_t value, int count) {
        accumulator |= uint64_t{value} << filled;
        filled += count;
        while (filled >= 8) {
            bits.push_back(static_cast<uint8_t>(accumulator));
            accumulator >>= 8;
            filled -= 8;
        }
    };
    put(0x2F, 8);
    // Width and height are stored minus one in 14 bits, so side must lie in 1 to 16384.
    put(side - 1, 14);
    put(side - 1, 14);
    put(0, 1);  // no alpha in use
    put(0, 3);  // version
    put(0, 1);  // no transform
    put(0, 1);  // no color cache
    put(0, 1);  // no meta prefix codes
    // Green, red, blue, alpha, distance: a simple code of one 8-bit symbol each.
    for (const uint32_t symbol : {0x40u, 0x80u, 0xC0u, 0xFFu, 0u}) {
        put(1, 1);  // simple code
        put(0, 1);  // one symbol
        put(1, 1);  // of 8 bits
        put(symbol, 8);
    }
    // The header takes 43 bits and the five codes 11 each, 98 together: 13 bytes once the last is
    // filled with zeros, then 14 with the byte that makes the chunk even.
    if (filled > 0) put(0, 8 - filled);
    if (bits.size() % 2 != 0) bits.push_back(0);
    Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'};
    Bytes length;
    put32le(length, static_cast<uint32_t>(bits.size()));
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), bits.begin(), bits.end());
    // The RIFF size leaves out its own tag and size field, hence the 8. It is patched in at byte 4
    // once the total is known: 34 bytes in all give 26.
    const auto riff = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(riff >> (8 * i));
    return out;
}

}  // namespace

// Wraps a 1 x 1 still picture as the only frame of an animation whose canvas is width x height, so
// the canvas costs no file bytes. Width and height are stored minus one in 24 bits and must not be
// zero. The frame's position is stored halved, so an odd left or top moves down to the even number
// below it.
Bytes canvasWithOnePixel(uint32_t width, uint32_t height, uint32_t left, uint32_t top) {
    const Bytes frame = encodeWebp(1, 1, {{200, 10, 10, 255}}, true, false);
    // The frame's bitstream chunk, as the still file holds it after its RIFF header.
    const Bytes bitstream(frame.begin() + 12, frame.end());
    auto put24 = [](Bytes& out, uint32_t v) {
        for (int i = 0; i < 3; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto chunk = [](Bytes& out, const char* type, const Bytes& data) {
        out.insert(out.end(), type, type + 4);
        put32le(out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        // The padding byte keeps the next chunk at an even position, as RIFF requires, and is not
        // counted in the size written above.
        if (data.size() % 2 != 0) out.push_back(0);
    };
    Bytes vp8x = {0x02, 0, 0, 0};  // animation
    put24(vp8x, width - 1);
    put24(vp8x, height - 1);
    const Bytes anim = {0, 0, 0, 0, 0, 0};  // background, loop count
    Bytes anmf;
    put24(anmf, left / 2);  // stored halved
    put24(anmf, top / 2);
    put24(anmf, 0);  // width - 1
    put24(anmf, 0);  // height - 1
    // The frame's duration, in milliseconds.
    put24(anmf, 100);
    // Flags of zero: blend the frame onto the canvas and leave it there afterwards.
    anmf.push_back(0);
    anmf.insert(anmf.end(), bitstream.begin(), bitstream.end());
    Bytes body = {'W', 'E', 'B', 'P'};
    chunk(body, "VP8X", vp8x);
    chunk(body, "ANIM", anim);
    chunk(body, "ANMF", anmf);
    Bytes out = {'R', 'I', 'F', 'F'};
    // body already starts with the WEBP tag, so its size is exactly what the RIFF field must
    // count.
    put32le(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

namespace {

// ---- GIF

void put16be(Bytes& out, uint32_t v) {
    // Big-endian, for the ISO boxes below. Higher bits are dropped, so item numbers and counts
    // must fit 16 bits.
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// An ISO box: its size, its type, then what it holds (a full box's version and flags first).
Bytes box(const char* type, const Bytes& content, int fullBoxVersion = -1) {
    Bytes out;
    // A negative version means a plain box with an 8-byte header. A full box has 4 more bytes, the
    // version in the top one and zero flags below it: version 2 is 02 00 00 00. The size covers
    // the header too, so nested boxes have to be built from the inside out.
    const size_t header = fullBoxVersion >= 0 ? 12 : 8;
    put32be(out, static_cast<uint32_t>(header + content.size()));
    out.insert(out.end(), type, type + 4);
    if (fullBoxVersion >= 0) put32be(out, static_cast<uint32_t>(fullBoxVersion) << 24);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Returns a new buffer, so a caller may pass the very buffer it then assigns the result to, as the
// item list does.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A HEIC whose primary image is a grid of rows x columns tiles making side x side pixels, built
// by hand in a few hundred bytes: its reference box names tilesListed tiles but claims
// tilesClaimed (up to 65535), and no tile has any data.
Bytes heicGridClaim(uint32_t side, uint32_t rows, uint32_t columns, uint32_t tilesClaimed, uint32_t tilesListed) {
    Bytes ftyp;
    // Major brand, minor version, then the compatible brands. Copying a fixed four bytes matters
    // for the second one, which would be empty if read as a C string.
    for (const char* brand : {"heic", "\0\0\0\0", "mif1", "heic"}) ftyp.insert(ftyp.end(), brand, brand + 4);
    Bytes hdlr(4, 0);
    hdlr.insert(hdlr.end(), {'p', 'i', 'c', 't'});
    // Twelve reserved bytes and the terminator of an empty name.
    hdlr.resize(hdlr.size() + 13, 0);
    Bytes pitm;
    // Item 1, the grid, is the primary image; the tiles are numbered from 2.
    put16be(pitm, 1);
    Bytes infeGrid;
    put16be(infeGrid, 1);
    put16be(infeGrid, 0);
    infeGrid.insert(infeGrid.end(), {'g', 'r', 'i', 'd', 0});
    Bytes iinf;
    // The count comes before the entries it describes: the grid and each listed tile.
    put16be(iinf, 1 + tilesListed);
    iinf = joined({iinf, box("infe", infeGrid, 2)});
    for (uint32_t tile = 0; tile < tilesListed; ++tile) {
        Bytes infe;
        put16be(infe, 2 + tile);
        put16be(infe, 0);
        infe.insert(infe.end(), {'h', 'v', 'c', '1', 0});
        iinf = joined({iinf, box("infe", infe, 2)});
    }
    Bytes dimg;
    put16be(dimg, 1);
    // The claim and the list part ways here: the count says tilesClaimed, but only tilesListed
    // numbers follow, and the box's size covers just those.
    put16be(dimg, tilesClaimed);
    for (uint32_t tile = 0; tile < tilesListed; ++tile) put16be(dimg, 2 + tile);
    // The grid's description in idat: version, flags (16-bit sizes), rows - 1, columns - 1, size.
    Bytes grid{0, 0, static_cast<uint8_t>(rows - 1), static_cast<uint8_t>(columns - 1)};
    // The description has one byte each for rows - 1 and columns - 1, so at most 256 of either,
    // and 16 bits for each side.
    put16be(grid, side);
    put16be(grid, side);
    Bytes iloc{0x44, 0x00};  // 4-byte offsets and lengths, no base offset
    put16be(iloc, 1 + tilesListed);
    // Every item's data in idat: the grid's description, and for each tile the same 4 bytes.
    for (uint32_t item = 1; item <= 1 + tilesListed; ++item) {
        // Per item: its number, construction method 1 (offsets count from the start of idat), data
        // reference 0, one extent, then that extent's offset and length. The method field exists
        // from version 1 of this box on, hence the 1 passed for iloc below.
        put16be(iloc, item);
        put16be(iloc, 1);
        put16be(iloc, 0);
        put16be(iloc, 1);
        put32be(iloc, 0);
        put32be(iloc, item == 1 ? static_cast<uint32_t>(grid.size()) : 4);
    }
    Bytes ispe;
    put32be(ispe, side);
    put32be(ispe, side);
    // The larger of the two counts decides: 16384 over 256 gives tiles of 64 pixels, and 256 over
    // 256 gives tiles of 1.
    const uint32_t tileSide = side / std::max(rows, columns);
    Bytes tileIspe;
    put32be(tileIspe, tileSide);
    put32be(tileIspe, tileSide);
    // An HEVC configuration of Main profile, 4:2:0, 8 bits, 4-byte NAL lengths, no parameter sets.
    const Bytes hvcC{1, 1, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 90, 0xF0, 0, 0xFC, 0xFD, 0xF8, 0xF8, 0, 0, 0x0F, 0};
    Bytes ipma;
    put32be(ipma, 1 + tilesListed);
    put16be(ipma, 1);
    // One property, number 1, with the top bit set to mark it essential. Properties are numbered
    // from 1 by their order in ipco, so the grid gets the full size and each tile gets numbers 2
    // and 3, its own size and the HEVC configuration.
    ipma.insert(ipma.end(), {1, 0x81});
    for (uint32_t tile = 0; tile < tilesListed; ++tile) {
        put16be(ipma, 2 + tile);
        ipma.insert(ipma.end(), {2, 0x82, 0x83});
    }
    // The order of these three boxes is what the numbers in ipma refer to; moving one means
    // changing those too.
    const Bytes ipco = box("ipco", joined({box("ispe", ispe, 0), box("ispe", tileIspe, 0), box("hvcC", hvcC)}));
    const Bytes meta = box("meta", joined({box("hdlr", hdlr, 0), box("pitm", pitm, 0), box("iinf", iinf, 0),
                                           box("iref", box("dimg", dimg), 0), box("iloc", iloc, 1), box("idat", grid),
                                           box("iprp", joined({ipco, box("ipma", ipma, 0)}))}),
                           0);
    return joined({box("ftyp", ftyp), meta});
}

// Four colors make a global table of 12 bytes, a size gifWithCodeSize relies on. The indices cycle
// through 0 to 3, so all four colors are used.
Bytes smallGif(int32_t side) {
    GifLayout layout{.screenWidth = side, .screenHeight = side, .colors = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};
    GifFrame frame{.width = side, .height = side};
    for (int32_t i = 0; i < side * side; ++i) frame.indices.push_back(static_cast<uint8_t>(i % 4));
    layout.frames = {frame};
    return encodeGif(layout);
}

Bytes gifWithCodeSize(uint8_t codeSize) {
    Bytes gif = smallGif(8);
    // Header 6, screen 7, a global table of 4 colors; then the image descriptor's 10 bytes.
    const size_t descriptor = 6 + 7 + 4 * 3;
    // The patch below goes to a fixed position, 25 + 10 = byte 35. Checking for the image
    // separator 0x2C at byte 25 catches an encoder that puts an extension first, where the patch
    // would hit some other field.
    if (gif.size() <= descriptor + 10 || gif[descriptor] != 0x2C) writerFailed("GIF layout");
    gif[descriptor + 10] = codeSize;
    return gif;
}

// The GIF is complete before the filler begins, so a decoder has all it needs without reading on.
Bytes gifFollowedBy(size_t bytes) {
    Bytes gif = smallGif(16);
    gif.resize(gif.size() + bytes, 0x5A);
    return gif;
}

Bytes honestJpeg(int32_t side) {
    return encodeJpeg({.width = side, .height = side, .samples = noiseSamples(side, side, 3)});
}

}  // namespace

// One scan for the DC coefficients of all components, then, for each component, each of the 63 AC
// coefficients on its own: a first pass down to bit 10 and ten passes of one bit each. That makes
// 1 + 63 x 11 = 694 scans for one component and 1 + 3 x 693 = 2080 for three.
std::vector<JpegScan> longestScanChain(int components) {
    // libjpeg's encoder takes successive approximation bits up to 10 for 8-bit samples.
    constexpr int kHighestBit = 10;
    std::vector<JpegScan> scans;
    JpegScan dc{.firstCoefficient = 0, .lastCoefficient = 0};
    for (int c = 0; c < components; ++c) dc.components.push_back(c);
    scans.push_back(dc);
    // A progressive scan of AC coefficients may hold one component only, so the components cannot
    // share these scans as they share the first.
    for (int c = 0; c < components; ++c) {
        for (int k = 1; k < 64; ++k) {
            scans.push_back({.components = {c}, .firstCoefficient = k, .lastCoefficient = k, .highBit = 0, .lowBit = kHighestBit});
            // Each refinement starts at the bit where the scan before it stopped: 10 to 9, 9 to 8,
            // down to 1 to 0. A gap in this order would make the script invalid.
            for (int bit = kHighestBit; bit > 0; --bit) {
                scans.push_back({.components = {c}, .firstCoefficient = k, .lastCoefficient = k, .highBit = bit, .lowBit = bit - 1});
            }
        }
    }
    return scans;
}

// The rows come with their filter bytes in place and are not checked against the header, which
// lets callers supply too few. beforeData lands between IHDR and IDAT, in the order given.
Bytes pngFromRows(uint32_t width, uint32_t height, int bitDepth, int colorType, bool interlaced, const Bytes& rows,
                  const std::vector<PngChunk>& beforeData) {
    Bytes png = pngHead(width, height, bitDepth, colorType, interlaced);
    for (const PngChunk& chunk : beforeData) appendChunk(png, chunk.type, chunk.data);
    appendChunk(png, "IDAT", compressed(rows));
    appendChunk(png, "IEND", {});
    return png;
}

// full selects the large sizes; otherwise smaller ones keep the tests quick. The files are not
// built here: each entry carries a function that makes its bytes when called. Those functions
// outlive this call, so they capture sizes by value; capturing by reference would leave them
// reading dead locals.
std::vector<HostileFile> hostileFiles(bool full) {
    const auto pick = [full](uint32_t fullValue, uint32_t testValue) { return full ? fullValue : testValue; };
    const uint32_t scanSide = pick(16384, 1024);
    const uint32_t rgbScanSide = pick(8192, 512);
    const uint32_t interlacedSide = pick(16384, 4096);
    const uint32_t wideRow = pick(uint32_t{1} << 28, uint32_t{1} << 24);
    const uint32_t webpSide = pick(16384, 4096);
    const uint32_t bombs = pick(1000, 40);
    const uint32_t jpegSide = pick(8192, 2048);
    // Taking 64 bits keeps the pixel count from wrapping, whatever 32-bit side goes in.
    auto sq = [](uint64_t side) { return side * side; };
    std::vector<HostileFile> files;
    files.push_back({"arithmetic-cut.jpg", "arithmetic-coded JPEG cut at 60 %", sq(256),
                     [] { return cutArithmeticJpeg(256); }, HostileLoad::trueColor, FailureKind::truncated, "cut short"});
    files.push_back({"multi-scan-cut.jpg", "sequential JPEG of a scan per component, cut before its last", sq(64),
                     [] { return multiScanJpegCutBeforeLastScan(64); }, HostileLoad::trueColor, FailureKind::truncated,
                     "cut short"});
    files.push_back({"scan-chain-grey.jpg", "progressive grey JPEG, 694 scans (libjpeg's longest chain)", sq(scanSide),
                     [=] { return scanChainJpeg(static_cast<int32_t>(scanSide), JpegColors::grey, false); },
                     HostileLoad::trueColor, FailureKind::unsupported, "scans"});
    files.push_back({"scan-chain-grey-arithmetic.jpg", "the same, arithmetic-coded", sq(scanSide),
                     [=] { return scanChainJpeg(static_cast<int32_t>(scanSide), JpegColors::grey, true); },
                     HostileLoad::trueColor, FailureKind::unsupported, "scans"});
    files.push_back({"scan-chain-rgb.jpg", "progressive RGB JPEG, 2080 scans", sq(rgbScanSide),
                     [=] { return scanChainJpeg(static_cast<int32_t>(rgbScanSide), JpegColors::rgb, false); },
                     HostileLoad::trueColor, FailureKind::unsupported, "scans"});
    // Honest progressive files of libjpeg's own scripts, large enough for the scan cap to count.
    const uint32_t honestSide = pick(16384, 1024);
    files.push_back({"progressive-ycc.jpg", "honest progressive JPEG, libjpeg's script (10 scans), 4:2:0", sq(honestSide),
                     [=] {
                         const auto side = static_cast<int32_t>(honestSide);
                         return encodeJpeg({.width = side, .height = side, .progressive = true,
                                            .samples = noiseSamples(side, side, 3)});
                     },
                     HostileLoad::trueColor, FailureKind::none, "", 2.5});
    // Half the side means a quarter of the pixels, but each has four samples: at full size 8192 x
    // 8192 x 4 = 268,435,456 bytes of input.
    files.push_back({"progressive-cmyk.jpg", "honest progressive CMYK JPEG, libjpeg's script", sq(honestSide / 2),
                     [=] {
                         const auto side = static_cast<int32_t>(honestSide / 2);
                         return encodeJpeg({.width = side, .height = side, .colors = JpegColors::cmyk, .progressive = true,
                                            .samples = noiseSamples(side, side, 4)});
                     },
                     HostileLoad::trueColor, FailureKind::none, "", 4.5});
    // JPEG shifts 8-bit samples down by 128, so this grey makes every coefficient zero and
    // 67,108,864 pixels code into very little data.
    files.push_back({"flat-arithmetic.jpg", "flat grey 8192 x 8192, arithmetic-coded (honest)", sq(8192),
                     [] {
                         return encodeJpeg({.width = 8192, .height = 8192, .colors = JpegColors::grey, .arithmetic = true,
                                            .samples = std::vector<uint8_t>(size_t{8192} * 8192, 128)});
                     },
                     HostileLoad::trueColor, FailureKind::none, "", 1.5});
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT"}) {
        files.push_back({std::string("claims-2GiB-") + type + ".png", std::string("237-byte PNG whose ") + type +
                         " claims 0x7FFFFFF0 bytes", 1, [type] { return pngClaimingChunk(type); }, HostileLoad::trueColor,
                         FailureKind::truncated, "cut short"});
    }
    // 40 chunks inflate to 316 MB and 1000 to 7.9 GB, yet the file is valid and its one pixel must
    // load.
    files.push_back({"text-bombs.png", std::to_string(bombs) + " zTXt chunks of 7.7 kB inflating to 7.9 MB, 1 x 1", 1,
                     [=] { return pngOfTextBombs(static_cast<int>(bombs)); }, HostileLoad::trueColor, FailureKind::none, ""});
    // The data has 1024 bytes for each row of the picture, while a row of 16-bit RGBA needs 8 per
    // pixel: at a side of 4096 that is 32768, so about one part in 32 is there.
    files.push_back({"interlaced-claim.png", "interlaced 16-bit RGBA PNG claiming " + std::to_string(interlacedSide) + "^2",
                     sq(interlacedSide),
                     [=] {
                         return pngFromRows(interlacedSide, interlacedSide, 16, 6, true, zeroRows(size_t{interlacedSide} * 1024));
                     },
                     HostileLoad::trueColor, FailureKind::damaged, "cannot hold"});
    // One filter byte and one bit per pixel: 2^24 pixels take 2,097,153 bytes before compression,
    // so the row is complete.
    files.push_back({"wide-1bit.png", "1-bit grey PNG of " + std::to_string(wideRow) + " x 1 (honest)", wideRow,
                     [=] { return pngFromRows(wideRow, 1, 1, 0, false, zeroRows(size_t{wideRow} / 8 + 1)); },
                     HostileLoad::trueColor, FailureKind::none, "", 1.5});
    files.push_back({"wide-1bit-dithered.png", "the same through loadDithered", wideRow,
                     [=] { return pngFromRows(wideRow, 1, 1, 0, false, zeroRows(size_t{wideRow} / 8 + 1)); },
                     HostileLoad::dithered, FailureKind::none, "", 1.5});
    files.push_back({"tile-claim.tif", "LZW TIFF 8192^2 whose one tile is 16384^2, 2.1 kB", sq(8192),
                     [] { return tiffWithHugeTile(8192, 16384, 1960); }, HostileLoad::trueColor, FailureKind::damaged, "tile"});
    files.push_back({"tile-larger-claim.tif", "LZW TIFF 16384^2 in 32768^2 tiles, 8.2 kB", sq(16384),
                     [] { return tiffWithHugeTile(16384, 32768, 8100); }, HostileLoad::trueColor, FailureKind::damaged, "tile"});
    files.push_back({"strip-claim.tif", "one LZW strip of 16384^2 16-bit RGBA, 8.2 kB", sq(16384),
                     [] { return tiffWithOneHugeStrip(16384, 8100); }, HostileLoad::trueColor, FailureKind::damaged, "strip"});
    files.push_back({"cut-tile.tif", "tiled TIFF whose LZW codes end early", 16 * 16, [] { return tiffWithCutTile(); },
                     HostileLoad::trueColor, FailureKind::damaged, "tile"});
    files.push_back({"grid-claim.heic", "HEIC grid of 256 x 256 tiles, 16384^2, in 385 bytes", sq(16384),
                     [] { return heicGridClaim(16384, 256, 256, 65535, 2); }, HostileLoad::trueColor, FailureKind::damaged,
                     "cannot be stored"});
    // 256 x 256 tiles are 65536, one more than the 16-bit reference count can express, so even the
    // largest claim falls short of the grid.
    files.push_back({"grid-references.heic", "HEIC grid of 256 x 256 tiles of 1 pixel, 65535 claimed, 2 there", sq(256),
                     [] { return heicGridClaim(256, 256, 256, 65535, 2); }, HostileLoad::trueColor, FailureKind::damaged,
                     "65536 tiles"});
    files.push_back({"trivial-lossless.webp", "VP8L of " + std::to_string(webpSide) + "^2 in one-symbol codes (honest)",
                     sq(webpSide), [=] { return trivialLosslessWebp(webpSide); }, HostileLoad::trueColor, FailureKind::none, "", 3.0});
    files.push_back({"canvas-one-pixel.webp", "animation canvas " + std::to_string(webpSide) + "^2, one 1 x 1 frame",
                     sq(webpSide), [=] { return canvasWithOnePixel(webpSide, webpSide, 0, 0); }, HostileLoad::trueColor, FailureKind::none, "", 1.5});
    for (const uint8_t size : {uint8_t{9}, uint8_t{255}}) {
        files.push_back({"lzw-code-size-" + std::to_string(size) + ".gif", "GIF whose LZW code size is " + std::to_string(size),
                         64, [size] { return gifWithCodeSize(size); }, HostileLoad::trueColor, FailureKind::damaged,
                         "LZW code size"});
    }
    files.push_back({"gif-then-garbage.gif", "16 x 16 GIF followed by other bytes", 256,
                     [=] { return gifFollowedBy(full ? size_t{1} << 30 : size_t{64} << 20); }, HostileLoad::trueColor,
                     FailureKind::none, ""});
    // The JPEG itself is valid, so the expected failure can come only from its having no palette.
    files.push_back({"palette-of-jpeg.jpg", "loadPalette on a JPEG of " + std::to_string(jpegSide) + "^2", sq(jpegSide),
                     [=] { return honestJpeg(static_cast<int32_t>(jpegSide)); }, HostileLoad::palette, FailureKind::noPalette,
                     "stores no palette"});
    return files;
}

}  // namespace colorquant
