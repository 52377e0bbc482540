/*
 * Turns a buffer into a zlib stream by one of two routes. A buffer of at most one piece, without
 * run lengths, goes to libdeflate in a single call that writes header and checksum too. Otherwise
 * workers fill one raw Deflate stream and one Adler-32 per piece, and the calling thread then
 * writes the header, joins the streams in piece order and folds the checksums together in that
 * same order. The joining works only because each stream but the last ends on a byte boundary with
 * no final block.
 */
#include "image/png_write/zlib_pieces.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "image/png_write/deflate_blocks.h"
#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

constexpr uint32_t kAdlerBase = 65521;
// Also the size of the compressor table, which is indexed by worker number, so the two must stay
// equal.
constexpr size_t kMaxPieceWorkers = 64;

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

Compressor newCompressor(int level) {
    Compressor compressor(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
    return compressor;
}

// A piece's stream made to go on: its final flag cleared, and an empty stored block (three
// bits of header, zeros to the byte's end, LEN 0 and NLEN 0xFFFF) after its last code.
void makeContinuable(std::vector<uint8_t>& stream) {
    const LastBlock last = findLastBlock(stream);
    // Deflate numbers bits from the least significant end of a byte, and a block's first header
    // bit is its final flag.
    stream[last.headerBit / 8] &= static_cast<uint8_t>(~(1u << (last.headerBit % 8)));
    stream.resize((last.endBit + 7) / 8);
    const unsigned used = static_cast<unsigned>(last.endBit % 8);
    // Bits past the last code become the stored block's header, so they must be zero.
    if (used != 0) stream.back() &= static_cast<uint8_t>((1u << used) - 1);
    // The header's three bits fit in what is left of the last byte, or take a byte of their own.
    if (used == 0 || used > 5) stream.push_back(0);
    stream.insert(stream.end(), {uint8_t{0x00}, uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0xFF}});
}

void appendBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// RFC 1950's header, its level field as libdeflate sets it.
void appendZlibHeader(std::vector<uint8_t>& out, int level) {
    const unsigned levelField = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const unsigned header = 0x7800u | levelField << 6;
    out.push_back(static_cast<uint8_t>(header >> 8));
    // The check bits make the header a multiple of 31: level 6 gives 0x7880, remainder 3, so 28 is
    // put in the low five bits, giving 0x789C.
    out.push_back(static_cast<uint8_t>((header | (31 - header % 31)) & 0xFF));
}

// A piece by zlib's run-length strategy at level 9, raw; all but the last ended by a sync flush,
// which leaves the stream on a byte boundary and open.
std::vector<uint8_t> runLengthPiece(std::span<const uint8_t> bytes, bool last) {
    // The negative window bits ask for raw Deflate, since header and checksum are written once for
    // the whole stream.
    z_stream deflater{};
    if (deflateInit2(&deflater, 9, Z_DEFLATED, -15, 9, Z_RLE) != Z_OK) throw std::bad_alloc();
    // Runs deflateEnd on every return, and also when allocating the buffer below throws.
    std::unique_ptr<z_stream, int (*)(z_stream*)> release(&deflater, deflateEnd);
    std::vector<uint8_t> stream(deflateBound(&deflater, static_cast<uLong>(bytes.size())) + 16);
    deflater.next_in = const_cast<Bytef*>(bytes.data());
    deflater.avail_in = static_cast<uInt>(bytes.size());
    deflater.next_out = stream.data();
    deflater.avail_out = static_cast<uInt>(stream.size());
    const int status = deflate(&deflater, last ? Z_FINISH : Z_SYNC_FLUSH);
    // The bound holds the whole piece: anything else is a fault of this code.
    if (status != (last ? Z_STREAM_END : Z_OK) || deflater.avail_in != 0) std::abort();
    stream.resize(stream.size() - deflater.avail_out);
    return stream;
}

}  // namespace

uint32_t combinedAdler32(uint32_t adlerOfFirst, uint32_t adlerOfSecond, uint64_t secondBytes) {
    const uint64_t length = secondBytes % kAdlerBase;
    const uint64_t firstSum = adlerOfFirst & 0xFFFF, firstRunning = adlerOfFirst >> 16;
    const uint64_t secondSum = adlerOfSecond & 0xFFFF, secondRunning = adlerOfSecond >> 16;
    // Each sum starts at 1, so one of the two is taken off; adding the base first keeps the
    // unsigned value from wrapping.
    const uint64_t sum = (firstSum + secondSum + kAdlerBase - 1) % kAdlerBase;
    // Each byte of the second part adds firstSum - 1 more to the running sum. For "a" then "b"
    // (98/98 and 99/99) the sum is 196 and the running sum 98 + 99 + 98 - 1 = 294.
    const uint64_t running = (firstRunning + secondRunning + length * firstSum + kAdlerBase - length) % kAdlerBase;
    return static_cast<uint32_t>(running << 16 | sum);
}

void appendZlibStream(std::span<const uint8_t> data, int level, bool runLengths, std::vector<uint8_t>& out) {
    if (data.size() <= kZlibPieceBytes && !runLengths) {
        const Compressor compressor = newCompressor(level);
        const size_t start = out.size();
        out.resize(start + libdeflate_zlib_compress_bound(compressor.get(), data.size()));
        const size_t written =
            libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data() + start, out.size() - start);
        out.resize(start + written);
        return;
    }
    // Rounded up, so 5 MiB makes pieces of 2, 2 and 1 MiB; an empty buffer still gets one piece,
    // which supplies the final block.
    const size_t pieces = std::max<size_t>(1, (data.size() + kZlibPieceBytes - 1) / kZlibPieceBytes);
    std::vector<std::vector<uint8_t>> streams(pieces);
    std::vector<uint32_t> adlers(pieces);
    std::vector<Compressor> compressors(kMaxPieceWorkers);
    forEachBlock(pieces, 1, kMaxPieceWorkers, [&](size_t first, size_t last, size_t worker) {
        // Made on a worker's first use and kept for its later pieces, as one compressor must not
        // serve two threads at once.
        if (!runLengths && !compressors[worker]) compressors[worker] = newCompressor(level);
        for (size_t piece = first; piece < last; ++piece) {
            const auto bytes = data.subspan(piece * kZlibPieceBytes, std::min(kZlibPieceBytes, data.size() - piece * kZlibPieceBytes));
            std::vector<uint8_t>& stream = streams[piece];
            adlers[piece] = libdeflate_adler32(1, bytes.data(), bytes.size());
            if (runLengths) {
                stream = runLengthPiece(bytes, piece + 1 == pieces);
                continue;
            }
            stream.resize(libdeflate_deflate_compress_bound(compressors[worker].get(), bytes.size()));
            stream.resize(libdeflate_deflate_compress(compressors[worker].get(), bytes.data(), bytes.size(), stream.data(),
                                                      stream.size()));
            // The last piece keeps its final flag, which ends the joined stream.
            if (piece + 1 < pieces) makeContinuable(stream);
        }
    });
    // Two bytes of header and four of checksum.
    size_t total = 6;
    for (const auto& stream : streams) total += stream.size();
    out.reserve(out.size() + total);
    appendZlibHeader(out, runLengths ? 9 : level);
    // 1 is the Adler-32 of no bytes, so the first piece combines like the others.
    uint32_t adler = 1;
    for (size_t piece = 0; piece < pieces; ++piece) {
        out.insert(out.end(), streams[piece].begin(), streams[piece].end());
        adler = combinedAdler32(adler, adlers[piece], std::min(kZlibPieceBytes, data.size() - piece * kZlibPieceBytes));
    }
    appendBigEndian32(out, adler);
}

}  // namespace colorquant
