// One zlib stream (RFC 1950) of a buffer, made by libdeflate in independent pieces on as many
// threads as the program allows, as parallel compressors make theirs.
//
// libdeflate compresses a whole buffer at a time and always ends its stream with a final block,
// and it takes no dictionary; zlib, which can end a piece on a byte boundary (Z_SYNC_FLUSH), is
// three times slower at the same size. So each piece but the last is compressed on its own by
// libdeflate, its last block is found (deflate_blocks.h walks the codes; zlib's inflate with
// Z_BLOCK would say the same at twice the cost, as it writes everything out), its final flag
// cleared, and an empty stored block appended, which brings the piece to a byte boundary as a
// sync flush does; the pieces are then joined and their Adler-32 checksums
// combined. A piece cannot refer back into the one before it, which costs about 0.1 % at the
// piece size used. The pieces follow from the buffer's length alone, so the bytes do not
// depend on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace colorquant {

// The bytes of one piece: above it a buffer is compressed in pieces.
inline constexpr size_t kZlibPieceBytes = size_t{1} << 21;

// data as a zlib stream at libdeflate's level (1 to 12), appended to out; with runLengths by
// zlib's run-length strategy (Z_RLE) at level 9 instead, its pieces ended by zlib's own sync
// flush. Throws std::bad_alloc when memory runs out.
void appendZlibStream(std::span<const uint8_t> data, int level, bool runLengths, std::vector<uint8_t>& out);

// The Adler-32 of a buffer made of one of adlerOfFirst and one of secondBytes bytes with
// adlerOfSecond.
uint32_t combinedAdler32(uint32_t adlerOfFirst, uint32_t adlerOfSecond, uint64_t secondBytes);

}  // namespace colorquant
