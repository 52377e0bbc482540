/*
 * Steps through a deflate stream with a single bit cursor, Bits, that findLastBlock hands to the
 * other functions. For each block it reads the header, then moves past the body: a stored body by
 * its length, a Huffman-coded one by decoding its symbols until the end-of-block code. Code turns
 * lists of code lengths into decoders, given by readDynamicCodes or by the fixed lists, and
 * skipCodes uses a pair of them. The next block has no marker, so its header is found only if the
 * cursor has consumed exactly the bits of everything before it.
 */
#include "image/png_write/deflate_blocks.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace colorquant {

namespace {

// RFC 1951's tables: the extra bits of each length and distance code.
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

class Bits {
public:
    explicit Bits(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // The next count bits (at most 32), least significant first, zeros past the end.
    uint32_t peek(unsigned count) const {
        // The load starts at the byte holding the current bit, and the shift drops the bits
        // already used: position 13 reads from byte 1 and shifts by 5. A shift of at most 7 plus
        // 32 wanted bits fits the 64-bit word.
        const size_t at = static_cast<size_t>(position_ / 8);
        uint64_t word = 0;
        if (at + 8 <= bytes_.size()) {
            std::memcpy(&word, bytes_.data() + at, 8);
        } else if (at < bytes_.size()) {
            std::memcpy(&word, bytes_.data() + at, bytes_.size() - at);
        }
        return static_cast<uint32_t>((word >> (position_ % 8)) & ((uint64_t{1} << count) - 1));
    }
    void skip(unsigned count) {
        position_ += count;
        // Only consuming bits past the end aborts. Peeking there must stay allowed, because decode
        // looks at ten bits even when the stream's last code is shorter.
        if (position_ > uint64_t{bytes_.size()} * 8) std::abort();
    }
    uint32_t take(unsigned count) {
        const uint32_t value = peek(count);
        skip(count);
        return value;
    }
    // Moves 3 bits from position 13 to 16, and none from 16: the outer remainder turns 8 into 0.
    void toByte() { skip(static_cast<unsigned>((8 - position_ % 8) % 8)); }
    uint64_t position() const { return position_; }

private:
    std::span<const uint8_t> bytes_;
    uint64_t position_ = 0;
};

// A canonical Huffman code: a table on the next kTableBits bits for codes that short, and the
// counts and sorted symbols to decode longer ones bit by bit.
class Code {
public:
    static constexpr unsigned kTableBits = 10;

    void build(const uint8_t* lengths, unsigned count) {
        counts_.fill(0);
        for (unsigned s = 0; s < count; ++s) ++counts_[lengths[s]];
        // Length 0 marks a symbol without a code; counting it would shift every offset and code.
        counts_[0] = 0;
        std::array<uint16_t, 16> offsets{};
        // Where each length's symbols start in sorted_, which ends up ordered by length, then by
        // symbol value.
        for (unsigned length = 1; length < 16; ++length) offsets[length] = static_cast<uint16_t>(offsets[length - 1] + counts_[length - 1]);
        for (unsigned s = 0; s < count; ++s) {
            if (lengths[s] != 0) sorted_[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
        }
        table_.fill(0);
        // Codes in canonical order, each filled in at its bit-reversed place for every ending.
        unsigned code = 0, index = 0;
        for (unsigned length = 1; length < 16; ++length) {
            for (unsigned n = 0; n < counts_[length]; ++n, ++code, ++index) {
                // Longer codes still advance code and index; their table entries stay 0, which
                // sends decode to its slow path.
                if (length > kTableBits) continue;
                unsigned reversed = 0;
                // Deflate sends a code's first bit lowest in the stream, so the table index is the
                // code reversed: 110 of length 3 becomes 011, and entries 3, 11, 19 and so on, 128
                // in all, get its symbol.
                for (unsigned b = 0; b < length; ++b) reversed |= ((code >> b) & 1u) << (length - 1 - b);
                for (unsigned fill = reversed; fill < (1u << kTableBits); fill += 1u << length) {
                    // The symbol sits above four bits of length. A filled entry is never 0, as its
                    // length is at least 1.
                    table_[fill] = static_cast<uint16_t>(unsigned{sorted_[index]} << 4 | length);
                }
            }
            // The first code of the next length. Lengths 2, 1, 3, 3 for symbols 0 to 3 give the
            // codes 10, 0, 110, 111.
            code <<= 1;
        }
    }

    unsigned decode(Bits& bits) const {
        const uint16_t entry = table_[bits.peek(kTableBits)];
        if (entry != 0) {
            bits.skip(entry & 15u);
            return entry >> 4;
        }
        // Longer than the table: one bit at a time, as RFC 1951's decoder does.
        int code = 0, first = 0, index = 0;
        for (unsigned length = 1; length < 16; ++length) {
            code |= static_cast<int>(bits.take(1));
            const int count = counts_[length];
            if (code - first < count) return sorted_[static_cast<size_t>(index + code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        std::abort();
    }

private:
    std::array<uint16_t, 1u << kTableBits> table_{};
    std::array<uint16_t, 16> counts_{};
    std::array<uint16_t, 288> sorted_{};
};

void readDynamicCodes(Bits& bits, Code& literals, Code& distances) {
    const unsigned literalCount = bits.take(5) + 257, distanceCount = bits.take(5) + 1, lengthCount = bits.take(4) + 4;
    uint8_t codeLengths[19] = {};
    // Lengths arrive in kCodeLengthOrder and may stop early; those not sent stay 0, so their
    // symbols get no code.
    for (unsigned i = 0; i < lengthCount; ++i) codeLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits.take(3));
    Code lengthCode;
    lengthCode.build(codeLengths, 19);
    // Room for the largest counts the header can express, 31 + 257 literals and 31 + 1 distances.
    uint8_t lengths[288 + 32] = {};
    // Both lists are one run of lengths, so a repeat may begin among the literals and end among
    // the distances; they are split only afterwards.
    for (unsigned i = 0; i < literalCount + distanceCount;) {
        const unsigned symbol = lengthCode.decode(bits);
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        const uint8_t repeated = symbol == 16 ? lengths[i - 1] : 0;
        const unsigned times = symbol == 16 ? 3 + bits.take(2) : symbol == 17 ? 3 + bits.take(3) : 11 + bits.take(7);
        if (i + times > literalCount + distanceCount) std::abort();
        for (unsigned n = 0; n < times; ++n) lengths[i++] = repeated;
    }
    literals.build(lengths, literalCount);
    distances.build(lengths + literalCount, distanceCount);
}

void skipCodes(Bits& bits, const Code& literals, const Code& distances) {
    for (;;) {
        const unsigned symbol = literals.decode(bits);
        if (symbol < 256) continue;
        if (symbol == 256) return;
        if (symbol > 285) std::abort();
        // Symbols 257 to 285 index the table from 0. A match is length code, extra bits, distance
        // code, extra bits, and must be consumed in that order.
        bits.skip(kLengthExtra[symbol - 257]);
        const unsigned distance = distances.decode(bits);
        if (distance >= 30) std::abort();
        bits.skip(kDistanceExtra[distance]);
    }
}

}  // namespace

LastBlock findLastBlock(std::span<const uint8_t> stream) {
    Bits bits(stream);
    // Reused from block to block: build resets the counts and the table, and leftovers in sorted_
    // lie beyond what the new counts reach.
    Code literals, distances;
    Code fixedLiterals, fixedDistances;
    bool fixedBuilt = false;
    for (;;) {
        LastBlock block;
        block.headerBit = bits.position();
        const bool final = bits.take(1) != 0;
        const unsigned type = bits.take(2);
        if (type == 0) {
            bits.toByte();
            const uint32_t length = bits.take(16);
            // The length is followed by its 16-bit complement, which is stepped over.
            bits.skip(16);
            bits.skip(length * 8);
        } else if (type == 1) {
            if (!fixedBuilt) {
                // All 288 literal and 32 distance lengths take part, even those of symbols
                // skipCodes rejects, because canonical codes depend on how many symbols share each
                // length.
                uint8_t lengths[288 + 32];
                std::memset(lengths, 8, 144);
                std::memset(lengths + 144, 9, 112);
                std::memset(lengths + 256, 7, 24);
                std::memset(lengths + 280, 8, 8);
                std::memset(lengths + 288, 5, 32);
                fixedLiterals.build(lengths, 288);
                fixedDistances.build(lengths + 288, 32);
                fixedBuilt = true;
            }
            skipCodes(bits, fixedLiterals, fixedDistances);
        } else if (type == 2) {
            readDynamicCodes(bits, literals, distances);
            skipCodes(bits, literals, distances);
        } else {
            std::abort();
        }
        if (final) {
            // Not rounded up to a byte: padding after the last code is not counted.
            block.endBit = bits.position();
            return block;
        }
    }
}

}  // namespace colorquant
